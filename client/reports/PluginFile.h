#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quendix {

// A plug-in as its exchange file (".WG") carries it: a 130-byte header
// (signature, ID, TYPE, name in GBK) and the stored SCRIPT bytes.
struct PluginFile {
    qint32 id = 0;
    qint32 type = 0;
    QString description;
    QByteArray script;
};

// The file's bytes; the name is cut to the whole characters that fit in
// 100 GBK bytes.
QByteArray WritePluginFile(const PluginFile &Plugin);
// Nothing when Data is not a plug-in file: too short, a wrong signature or
// a header field without its NUL.
std::optional<PluginFile> ReadPluginFile(const QByteArray &Data);

} // namespace quendix
