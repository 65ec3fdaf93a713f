#pragma once

class QWidget;

// The table designer, modal; for the administrator (user 1) only.
void ShowTableDesigner(QWidget* parent = nullptr);
