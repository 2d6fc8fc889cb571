/*
 * Puts the content above a button row whose leading stretch pushes the buttons right, then fixes
 * the dialog at its contents' size.
 */
#include "DialogLayout.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace DialogLayout {

void contentOverButtons(QDialog &dialog, QWidget *content, std::initializer_list<QPushButton *> buttons)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton *button : buttons)
        row->addWidget(button);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(content);
    layout->addLayout(row);
    layout->setSizeConstraint(QLayout::SetFixedSize); // sized to its contents, not resizable
    // Applies the layout now, before the dialog is shown.
    layout->activate();
}

} // namespace DialogLayout
