// Stylesheet parsing, the stylesheet cache and the style cascade.
//
// The cache's reference is the uncached load of the same file (read + parse):
// the ratio says what a document linking an already-loaded sheet saves.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include "kit/css/istyle_sheet.h"
#include "kit/loader/iview_loader.h"
#include "kit/resource/iresource_mananger.h"
#include "kit/style/istyle.h"
#include "kit/view/iview.h"

namespace {

// A sheet of `rules` rules in the shapes a control bar uses: tags, classes,
// ids, child chains and pseudo-classes, each with a few declarations.
QString makeSheet(int rules) {
    QString css;
    for (int i = 0; i < rules; ++i) {
        switch (i % 5) {
            case 0:
                css += QStringLiteral("div.c%1 > span { color: #%2; margin: 1 2 3; }\n")
                           .arg(i)
                           .arg(i % 4096, 3, 16, QChar('0'));
                break;
            case 1:
                css +=
                    QStringLiteral("#id%1:hover { background: #fff url(img/%1.png) no-repeat; }\n")
                        .arg(i);
                break;
            case 2:
                css += QStringLiteral(
                           ".c%1, .d%1 { width: 50%; height: auto; border: 1 dashed #abc; }\n")
                           .arg(i);
                break;
            case 3:
                css += QStringLiteral(
                           "/* rule %1 */ ul li a { font-size: 120%; text-align: center; }\n")
                           .arg(i);
                break;
            default:
                css += QStringLiteral("p .c%1:active { opacity: .5; padding: 4 8; }\n").arg(i);
                break;
        }
    }
    return css;
}

void BM_ParseSheet(benchmark::State& state) {
    const QString css = makeSheet(int(state.range(0)));
    for (auto _ : state) {
        IStyleSheet sheet;
        sheet.parseCss(css, "/base");
        benchmark::DoNotOptimize(sheet.rules().data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * css.size() * 2);
}
BENCHMARK(BM_ParseSheet)->Arg(20)->Arg(500)->Unit(benchmark::kMicrosecond);

struct SheetFile {
    QTemporaryDir dir;
    QString path;
    explicit SheetFile(int rules) : path(dir.filePath("sheet.css")) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(makeSheet(rules).toUtf8());
    }
};

void loadCss(benchmark::State& state, bool cached) {
    SheetFile file(int(state.range(0)));
    IResourceMananger manager;
    manager.enableCssCache(cached);
    manager.loadCss(file.path);
    for (auto _ : state) benchmark::DoNotOptimize(manager.loadCss(file.path).get());
}

void BM_LoadCssCached(benchmark::State& state) { loadCss(state, true); }
void BM_LoadCssUncached(benchmark::State& state) { loadCss(state, false); }
BENCHMARK(BM_LoadCssCached)->Arg(20)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadCssUncached)->Arg(20)->Arg(500)->Unit(benchmark::kMicrosecond);

// One cascade over a document of `views` views (a bar of groups of icons)
// styled by a 500-rule sheet.
void BM_Cascade(benchmark::State& state) {
    IView root;
    root.viewLoader(std::make_unique<IViewLoader>());
    root.viewLoader()->styleSheet()->parseCss(makeSheet(500));
    const int views = int(state.range(0));
    IView* group = nullptr;
    for (int i = 0; i < views; ++i) {
        auto* v = new IView();
        if (i % 10 == 0) {
            v->style()->tagName("div");
            v->style()->classes({QStringLiteral("c%1").arg(i)});
            root.addSubview(v);
            group = v;
        } else {
            v->style()->tagName("span");
            group->addSubview(v, "margin: 2");
        }
    }
    for (auto _ : state) root.style()->renderAllCss();
    state.SetItemsProcessed(int64_t(state.iterations()) * views);
}
BENCHMARK(BM_Cascade)->Arg(30)->Arg(300)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
