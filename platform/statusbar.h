// SPDX-License-Identifier: MIT
// The status bar: one lowered panel spanning the whole bar, with a size grip. Screen readers
// hear a new text when it comes, as a notification (Notice), wherever the focus is.
#pragma once

#include <QStatusBar>

class QLabel;

class StatusBar : public QStatusBar
{
public:
    static constexpr int BarHeight = 19;

    explicit StatusBar(QWidget *parent = nullptr);

    QString panelText() const;
    void setPanelText(const QString &text);

private:
    QLabel *m_panel;
};
