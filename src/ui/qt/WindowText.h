#pragma once
#include <QString>
#include <string>

// The window's one crossing between the program's bytes and Qt's strings. Texts (from the
// unit, the message table, the program's own) are 8-bit Latin-1, so every byte is one
// character both ways and a name the unit sends with accents shows as it was sent. File
// paths are not such texts: they keep the file system's bytes (UTF-8), so a file chosen in a
// dialog opens under the name it has on disk.
QString fromText(const std::string& text);
std::string toText(const QString& text);

QString fromPath(const std::string& path);
std::string toPath(const QString& path);
