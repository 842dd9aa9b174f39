/*
 * Sets or unsets an environment variable and puts the earlier value back on destruction. Copying
 * is deleted so the restore happens exactly once.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// Sets (or, with none, unsets) an environment variable for the scope.
class ScopedEnv {
public:
    // Only the name pointer is kept, so the string must outlive this object. The old value is
    // copied before setenv, which may invalidate getenv's result.
    ScopedEnv(const char* name, std::optional<std::string> value) : _name(name) {
        if (const char* old = std::getenv(name)) _old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (_old)
            ::setenv(_name, _old->c_str(), 1);
        else
            ::unsetenv(_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* _name;
    std::optional<std::string> _old;
};
