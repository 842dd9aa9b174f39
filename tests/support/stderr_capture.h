#pragma once
// Redirects standard error (where Mura logs) into a temporary file while the
// capture lives; text() reads what was written so far, and may be called while
// the capture goes on.

#include <unistd.h>

#include <cstdio>
#include <string>

namespace testsupport {

class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = dup(fileno(stderr));
        if (file_) dup2(fileno(file_), fileno(stderr));
    }
    ~StderrCapture() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, fileno(stderr));
            close(saved_);
        }
        if (file_) std::fclose(file_);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string text() {
        std::fflush(stderr);
        std::string out;
        if (!file_) return out;
        char buffer[4096];
        std::rewind(file_);
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;)
            out.append(buffer, n);
        return out;
    }

private:
    FILE* file_ = nullptr;
    int saved_ = -1;
};

}  // namespace testsupport
