/*
 * Lays out the About box by hand in dialog units, so positions and the fixed window size follow
 * the font while the icon keeps its pixel size. The labels and the button belong to the dialog and
 * go with it.
 */
#include "ui/qt/AboutDialog.h"

#include <QLabel>
#include <QPushButton>

#include "ui/qt/DialogUnits.h"
#include "ui/qt/Icons.h"
#include "ui/qt/WindowText.h"

namespace {

QLabel* staticText(QWidget* parent, const std::string& text, const QRect& where) {
    auto* label = new QLabel(fromText(text), parent);
    // Without this, QLabel would guess the format and might render text that looks like HTML.
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(where);
    return label;
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent, const std::string& versionLine, const std::string& noticeLine,
                     const std::string& makerLine)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setWindowTitle("About qor");
    // The font has to be in place before DialogUnits measures it, or the layout would fit another
    // font.
    if (parent)
        setFont(parent->font());
    const DialogUnits du(font());
    setFixedSize(du.size(267, 55));

    auto* icon = new QLabel(this);
    icon->setPixmap(Icon133());
    icon->setGeometry(QRect(du.x(11), du.y(17), kIconPixels, kIconPixels));

    staticText(this, versionLine, du.rect(40, 10, 165, 8))->setObjectName("text1008");
    staticText(this, noticeLine, du.rect(39, 22, 221, 8))->setObjectName("text1010");
    staticText(this, makerLine, du.rect(39, 34, 221, 13))->setObjectName("text1009");

    auto* ok = new QPushButton("OK", this);
    ok->setGeometry(du.rect(210, 7, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
