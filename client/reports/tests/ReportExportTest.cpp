#include "client/reports/ReportEngine.h"
#include "client/reports/ReportExporter.h"
#include "client/reports/tests/ReportTestDocument.h"
#include "client/reports/TextExport.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>

using namespace quendix;
using namespace quendix::test;

namespace {

// 119 lines: 48, 51 and 20 on three pages; the column head bold and framed.
PreparedReport threePages()
{
    ClientDataSet header, lines;
    fillDocument(header, lines, 119);
    ReportFormat format = documentFormat();
    ReportObject &head = format.pages[0].bands[1].objects[0];
    head.font.bold = true;
    head.frame.left = head.frame.top = head.frame.right = head.frame.bottom = true;
    ReportEngine engine(format, {{QStringLiteral("BSORDER"), &header}, {QStringLiteral("BSITEM"), &lines}});
    return engine.Prepare();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The text of an RTF document: escapes decoded, control words dropped,
// paragraph and line ends as line breaks.
QString rtfPlainText(const QByteArray &rtf)
{
    QString out;
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        const char c = rtf[i];
        if (c == '{' || c == '}' || c == '\n' || c == '\r')
            continue;
        if (c != '\\') {
            out += QLatin1Char(c);
            continue;
        }
        const char n = i + 1 < rtf.size() ? rtf[i + 1] : '\0';
        if (n == '\\' || n == '{' || n == '}') {
            out += QLatin1Char(n);
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[j])))
            ++j;
        const QByteArray word = rtf.mid(i + 1, j - i - 1);
        const qsizetype digits = j;
        if (j < rtf.size() && rtf[j] == '-')
            ++j;
        while (j < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[j])))
            ++j;
        const QByteArray arg = rtf.mid(digits, j - digits);
        if (word == "u") {
            out += QChar(static_cast<char16_t>(static_cast<int16_t>(arg.toInt())));
            if (j < rtf.size() && rtf[j] == '?')
                ++j;
        } else {
            if (word == "par" || word == "line")
                out += u'\n';
            if (j < rtf.size() && rtf[j] == ' ')
                ++j;
        }
        i = j - 1;
    }
    return out;
}

// What python3-openpyxl reads from a workbook: every cell with its value's
// type, number format, boldness and left border, and the row breaks.
const char kReadWorkbook[] = R"(
import json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
cells = {}
for row in ws.iter_rows():
    for c in row:
        if c.value is not None:
            cells.setdefault(str(c.value), []).append({"row": c.row, "col": c.column,
                "type": type(c.value).__name__, "format": c.number_format, "bold": bool(c.font.b),
                "border": c.border.left.style or "", "font": c.font.name or ""})
print(json.dumps({"sheet": ws.title, "breaks": len(ws.row_breaks.brk), "cells": cells}))
)";

QJsonObject readWorkbook(const QString &path, const QTemporaryDir &dir)
{
    const QString script = dir.filePath(QStringLiteral("read.py"));
    QFile f(script);
    if (!f.open(QIODevice::WriteOnly) || f.write(kReadWorkbook) < 0)
        return {};
    f.close();
    QProcess p;
    // The Debian python, where python3-openpyxl is installed.
    p.start(QStringLiteral("/usr/bin/python3"), {script, path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << p.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QJsonObject cell(const QJsonObject &book, const QString &value, int index = 0)
{
    return book.value(QStringLiteral("cells")).toObject().value(value).toArray().at(index).toObject();
}

void checkImages(const QStringList &files, const QString &extension)
{
    ASSERT_EQ(files.size(), 3) << extension.toStdString();
    EXPECT_TRUE(files[2].endsWith(QStringLiteral("doc_3.") + extension));
    for (const QString &file : files) {
        const QImage image(file);
        ASSERT_FALSE(image.isNull()) << file.toStdString();
        // A4 at 150 dots per inch.
        EXPECT_NEAR(image.width(), 1240, 1) << file.toStdString();
        EXPECT_NEAR(image.height(), 1754, 1) << file.toStdString();
        EXPECT_GT(qGray(image.pixel(5, 5)), 250) << "white paper: " << file.toStdString();
    }
}

} // namespace

TEST(ReportExport, AThreePageReportReadsBackFromEveryFormat)
{
    const PreparedReport report = threePages();
    ASSERT_EQ(report.pages.size(), 3u);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    using Check = std::function<void(const QStringList &files)>;
    std::map<QString, Check> checks = {
        {QStringLiteral("pdf"), [](const QStringList &f) { EXPECT_TRUE(readAll(f[0]).contains("/Count 3")); }},
        {QStringLiteral("html"),
         [](const QStringList &f) {
             EXPECT_EQ(QString::fromUtf8(readAll(f[0])).count(QStringLiteral("class=\"page\"")), 3);
         }},
        {QStringLiteral("csv"), [](const QStringList &f) { EXPECT_TRUE(readAll(f[0]).contains("1,G1,1,1.50\n")); }},
        {QStringLiteral("rtf"),
         [](const QStringList &f) {
             const QByteArray rtf = readAll(f[0]);
             EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
             EXPECT_EQ(rtf.count("\\sect\\sectd"), 2) << "one section per page";
             EXPECT_TRUE(rtf.contains("\\pgwsxn11906\\pghsxn16838")) << "A4 in twips";
             const QString text = rtfPlainText(rtf);
             for (const QString &expected :
                  {QStringLiteral("进货单 JH0001"), QStringLiteral("第1页/共3页"), QStringLiteral("第3页/共3页"),
                   QStringLiteral("G119"), QStringLiteral("合计 7140"), QStringLiteral("10,710.00")})
                 EXPECT_TRUE(text.contains(expected)) << expected.toStdString();
         }},
        {QStringLiteral("txt"),
         [](const QStringList &f) {
             const QStringList lines = QString::fromUtf8(readAll(f[0])).split(QStringLiteral("\r\n"));
             ASSERT_EQ(lines.size(), 3 * 70 + 1) << "70 lines of 1/6 inch on each A4 page";
             EXPECT_TRUE(lines.last().isEmpty());
             const auto lineOf = [&](const QString &t) {
                 for (qsizetype i = 0; i < lines.size(); ++i) {
                     if (lines[i].contains(t))
                         return static_cast<int>(i);
                 }
                 return -1;
             };
             EXPECT_EQ(lineOf(QStringLiteral("第2页/共3页")) - lineOf(QStringLiteral("第1页/共3页")), 70);
             EXPECT_EQ(lineOf(QStringLiteral("第3页/共3页")) - lineOf(QStringLiteral("第2页/共3页")), 70);
             // Tenths of an inch from the paper's edge: 20 mm and 80 mm.
             const QString first = lines.value(lineOf(QStringLiteral(" G1 ")));
             EXPECT_EQ(first.indexOf(QStringLiteral("G1")), 8) << first.toStdString();
             EXPECT_EQ(first.indexOf(QStringLiteral("1.50")), 31) << first.toStdString();
             // The three Chinese characters of the title take two columns each.
             const QString title = lines.value(lineOf(QStringLiteral("JH0001")));
             EXPECT_EQ(TextColumns(title.left(title.indexOf(QStringLiteral("JH0001")))), 4 + 7) << title.toStdString();
         }},
        {QStringLiteral("xlsx"),
         [&dir](const QStringList &f) {
             const QJsonObject book = readWorkbook(f[0], dir);
             EXPECT_EQ(book.value(QStringLiteral("breaks")).toInt(), 2);
             EXPECT_EQ(cell(book, QStringLiteral("进货单 JH0001")).value(QStringLiteral("type")).toString(),
                       QStringLiteral("str"));
             const QJsonObject amount = cell(book, QStringLiteral("1.5"));
             EXPECT_EQ(amount.value(QStringLiteral("type")).toString(), QStringLiteral("float"));
             EXPECT_EQ(amount.value(QStringLiteral("format")).toString(), QStringLiteral("#,##0.00"));
             const QJsonObject head = cell(book, QStringLiteral("编码"));
             EXPECT_TRUE(head.value(QStringLiteral("bold")).toBool());
             EXPECT_EQ(head.value(QStringLiteral("border")).toString(), QStringLiteral("thin"));
             EXPECT_EQ(head.value(QStringLiteral("font")).toString(), QStringLiteral("宋体"));
             // The same column on every page; the pages one below the other.
             const QJsonObject g1 = cell(book, QStringLiteral("G1")), g119 = cell(book, QStringLiteral("G119"));
             EXPECT_EQ(g1.value(QStringLiteral("col")).toInt(), g119.value(QStringLiteral("col")).toInt());
             EXPECT_GT(g119.value(QStringLiteral("row")).toInt(),
                       cell(book, QStringLiteral("第2页/共3页")).value(QStringLiteral("row")).toInt());
             EXPECT_FALSE(cell(book, QStringLiteral("合计 7140")).isEmpty());
         }},
    };
    for (const QString &picture : {QStringLiteral("bmp"), QStringLiteral("jpg"), QStringLiteral("png"),
                                   QStringLiteral("tif"), QStringLiteral("gif")}) {
        checks[picture] = [picture](const QStringList &f) { checkImages(f, picture); };
    }

    for (const auto &exporter : ReportExporters()) {
        if (exporter->Extension().isEmpty())
            continue; // e-mail: below
        SCOPED_TRACE(exporter->Description().toStdString());
        const auto check = checks.find(exporter->Extension());
        ASSERT_NE(check, checks.end()) << "no read-back for this filter";
        const QStringList files = exporter->Export(report, dir.filePath(QStringLiteral("doc.") + exporter->Extension()),
                                                   QStringLiteral("进货单"));
        ASSERT_FALSE(files.isEmpty());
        check->second(files);
        EXPECT_THROW(
            exporter->Export(report, dir.filePath(QStringLiteral("missing/doc.") + exporter->Extension()), QString()),
            Exception);
    }
}

TEST(ReportExport, EMailAttachesAPdfThroughXdgEmail)
{
    PreparedReport report;
    report.pages.resize(1);
    QTemporaryDir bin, empty;
    ASSERT_TRUE(bin.isValid() && empty.isValid());
    const QByteArray path = qgetenv("PATH");
    struct Case {
        const char *what;
        int exitCode; // -1: no xdg-email on the path
        QString error; // part of the message; empty: no error
    };
    const Case cases[] = {
        {"sent", 0, QString()},
        {"no mail program", 3, QStringLiteral("桌面没有设置邮件程序")},
        {"fails", 4, QStringLiteral("xdg-email返回4）：no luck")},
        {"missing", -1, QStringLiteral("没有找到xdg-email")},
    };
    const QString args = bin.filePath(QStringLiteral("args"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(args);
        const QString fake = bin.filePath(QStringLiteral("xdg-email"));
        QFile script(fake);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(args) + "'\necho 'no luck' >&2\nexit "
                     + QByteArray::number(c.exitCode) + "\n");
        script.close();
        ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        qputenv("PATH", QFile::encodeName(c.exitCode < 0 ? empty.path() : bin.path()));
        QString attached, error;
        try {
            attached = ReportExporters().back()->Export(report, QString(), QStringLiteral("进货单/001")).value(0);
        } catch (const Exception &e) {
            error = e.message();
        }
        qputenv("PATH", path);
        if (c.error.isEmpty()) {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_TRUE(attached.endsWith(QStringLiteral("/进货单_001.pdf"))) << attached.toStdString();
            EXPECT_TRUE(readAll(attached).startsWith("%PDF"));
            EXPECT_EQ(QString::fromUtf8(readAll(args)).split(u'\n', Qt::SkipEmptyParts),
                      (QStringList{QStringLiteral("--subject"), QStringLiteral("进货单/001"),
                                   QStringLiteral("--attach"), attached}));
        } else {
            EXPECT_TRUE(error.contains(c.error)) << error.toStdString();
        }
    }
}
