// Layout golden files: each NAME.html beside NAME.txt, the expected dump of
// the view tree with frames after laying the document out in a host of the
// size given by its first line ("<!-- host W H -->"). regen.sh rewrites the
// dumps (MURA_GOLDEN_REGEN=1).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QWidget>
#include <memory>

#include "kit/loader/iview_loader.h"
#include "kit/style/istyle.h"
#include "kit/view/ilabel.h"
#include "kit/view/iview.h"

namespace {

QString goldenDir() { return QString(MURA_SOURCE_DIR) + "/tests/kit/golden"; }

QString num(double v) { return QString::number(v, 'g', 6); }

void dump(IView* v, int depth, QString& out) {
    IStyle* s = v->style();
    QString line = QString(depth * 2, ' ') + s->tagName();
    if (!v->vid().isEmpty()) line += "#" + v->vid();
    line += QString(" %1 %2 %3 %4").arg(num(s->x()), num(s->y()), num(s->w()), num(s->h()));
    if (s->hidden()) line += " hidden";
    out += line + "\n";
    for (IView* c : v->subs()) dump(c, depth + 1, out);
}

QString layOut(const QString& html) {
    const auto m = QRegularExpression(R"(<!--\s*host\s+(\d+)\s+(\d+)\s*-->)").match(html);
    QWidget host;
    host.resize(m.hasMatch() ? m.captured(1).toInt() : 100,
                m.hasMatch() ? m.captured(2).toInt() : 100);
    IView* root = IViewLoader::viewFromXml(html, goldenDir()).release();  // the host owns it
    root->QWidget::setParent(&host);
    root->layout();
    QString out;
    dump(root, 0, out);
    return out;
}

QString readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

TEST(LayoutGolden, DocumentsMatchTheirDumps) {
    const bool regen = qEnvironmentVariableIsSet("MURA_GOLDEN_REGEN");
    const QStringList docs = QDir(goldenDir()).entryList({"*.html"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(docs.isEmpty());
    for (const QString& doc : docs) {
        const QString actual = layOut(readFile(goldenDir() + "/" + doc));
        const QString expectedPath = goldenDir() + "/" + QString(doc).replace(".html", ".txt");
        if (regen) {
            QFile f(expectedPath);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(actual.toUtf8());
            continue;
        }
        EXPECT_EQ(actual.toStdString(), readFile(expectedPath).toStdString()) << doc.toStdString();
    }
}
