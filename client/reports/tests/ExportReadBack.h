#pragma once

// Reading back the files the exports write.

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quendix::test {

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs Script over the file at Path and reads the JSON it prints.
inline QJsonObject runReader(const char *Script, const QString &Path, const QTemporaryDir &Dir)
{
    const QString script = Dir.filePath(QStringLiteral("read.py"));
    QFile f(script);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(Script) < 0)
        return {};
    f.close();
    QProcess p;
    // The Debian python, where python3-openpyxl is installed.
    p.start(QStringLiteral("/usr/bin/python3"), {script, Path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << p.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// What python's zipfile reads from an OpenDocument package: the first
// entry, whether it is stored, the media type and content.xml.
inline constexpr char kReadPackage[] = R"(
import json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
first = z.infolist()[0]
print(json.dumps({"first": first.filename, "stored": first.compress_type == zipfile.ZIP_STORED,
                  "mimetype": z.read("mimetype").decode(), "content": z.read("content.xml").decode()}))
)";

inline QJsonObject readPackage(const QString &path, const QTemporaryDir &dir)
{
    return runReader(kReadPackage, path, dir);
}

} // namespace quendix::test
