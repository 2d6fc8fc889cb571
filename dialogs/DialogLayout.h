#pragma once

#include <initializer_list>

class QDialog;
class QPushButton;
class QWidget;

namespace DialogLayout {

// Lays out a settings dialog: its content (a tab widget) above a row of buttons at the
// bottom right, the whole dialog sized to its contents and not resizable.
void contentOverButtons(QDialog &dialog, QWidget *content, std::initializer_list<QPushButton *> buttons);

} // namespace DialogLayout
