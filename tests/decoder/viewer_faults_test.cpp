// The viewer stepping through a folder whose files make the decoding helper
// crash, loop, allocate without end or break the system-call filter: each
// such file shows its failure picture with the reason, and the images after
// it decode as ever. Decoding runs on the thread pool and attaches through
// the Qt event loop, as in the application.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QThreadPool>
#include <memory>

#include "decoder/decoder_pool.h"
#include "engine/gl/context.h"
#include "engine/gl/drawable.h"
#include "engine/impl/image_sprite.h"
#include "engine/impl/sprite_node.h"
#include "engine/scene.h"
#include "stage/view_node.h"
#include "tests/support/gl_required.h"
#include "tests/support/patience.h"
#include "tests/support/scene_view.h"
#include "tests/support/stderr_capture.h"
#include "viewer/node/node_manager.h"

namespace {

class TestWindow : public NodeManager::Window {
public:
    QSizeF viewportSize() const override { return QSizeF(1000, 500); }
    float padding() const override { return 50; }
    void updateTitle() override {}
    orra::Color textColor() const override { return orra::Color(1, 0, 0, 1); }
    void listReordered() override {}
};

TEST(ViewerWithFaultyDecoders, EachFaultIsAFailurePictureAndSteppingGoesOn) {
    orra::Context* context = orra::Context::create();
    MURA_REQUIRE_GL(context, "no headless GL context");
    std::unique_ptr<orra::Scene> scene(orra::Scene::createWith(context, orra::Drawable::create(2, 2, 0)));
    ASSERT_TRUE(scene);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    mura::decoder::DecoderPool::Options options;
    options.helperPath = MURA_DECODE_FAULTS_HELPER;
    std::string error;
    auto pool = mura::decoder::DecoderPool::create(options, &error);
    ASSERT_NE(pool, nullptr) << error;
    orra::remoteDecoder(pool);

    // Good images (each one pixel wider than the one before, so the attached
    // image tells which file it came from) around files that fault.
    const struct Row {
        const char* name;
        const char* fault;  // the file's contents ask the test helper for it
        const char* reason;
    } rows[] = {
        {"a1.png", nullptr, nullptr},
        {"a2.png", "crash", "the decoder crashed"},
        {"a3.png", nullptr, nullptr},
        {"a4.png", "allocate", "the decoder ran out of memory"},
        {"a5.png", "open", "the decoder was stopped by its sandbox (openat)"},
        {"a6.png", "socket", "the decoder was stopped by its sandbox (socket)"},
        {"a7.png", "loop", "the decoder stopped answering"},
        {"a8.png", nullptr, nullptr},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const QString path = dir.filePath(rows[i].name);
        if (rows[i].fault) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("MURA-FAULT:") + rows[i].fault + "\n");
        } else {
            QImage image(100 + int(i), 60, QImage::Format_ARGB32);
            image.fill(Qt::darkCyan);
            ASSERT_TRUE(image.save(path));
        }
    }

    testsupport::StderrCapture log;
    TestWindow window;
    testsupport::SceneView view(scene.get());
    {
        NodeManager manager(&window, &view);
        manager.addFile(dir.filePath("a1.png").toStdString());
        for (size_t i = 0; i < std::size(rows); ++i) {
            SCOPED_TRACE(rows[i].name);
            const std::string file = dir.filePath(rows[i].name).toStdString();
            if (i > 0) manager.seekToNext();
            ASSERT_EQ(manager.currentFile(), file);
            mosa::ViewNode* node = manager.nodeOfFile(file);
            ASSERT_NE(node, nullptr);
            if (rows[i].reason) {
                ASSERT_TRUE(testsupport::waitForDecodes([&] { return manager.failureOf(file) != nullptr; }));
                EXPECT_EQ(*manager.failureOf(file), rows[i].reason);
                EXPECT_NE(node->content()->sprite(), nullptr) << "the failure is drawn in the image's place";
            } else {
                ASSERT_TRUE(testsupport::waitForDecodes([&] {
                    return dynamic_cast<orra::ImageSprite*>(node->content()->sprite()) != nullptr;
                }));
                EXPECT_EQ(manager.failureOf(file), nullptr);
                EXPECT_FLOAT_EQ(node->content()->sprite()->width(), float(100 + i));
            }
        }
        QThreadPool::globalInstance()->waitForDone();
    }
    // The filter's refusals are logged with the system call's name.
    EXPECT_THAT(log.text(), testing::HasSubstr("stopped the system call openat"));
    EXPECT_THAT(log.text(), testing::HasSubstr("stopped the system call socket"));
    orra::remoteDecoder(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
