#include "ui/qt/WindowText.h"

#include <QByteArray>
#include <QFile>

QString fromText(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string toText(const QString& text) {
    // A character outside Latin-1 can only have come from the toolkit (a typed or pasted
    // text); it becomes '?', as Qt's conversion makes it.
    return text.toLatin1().toStdString();
}

QString fromPath(const std::string& path) {
    return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

std::string toPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}
