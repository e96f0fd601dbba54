// SPDX-License-Identifier: MIT
// The window's tool bar: a raised strip docked to the top, with an edge line along its
// top and controls at fixed places.
#pragma once

#include <QFrame>

class ToolBar : public QFrame
{
public:
    static constexpr int BarHeight = 29;

    explicit ToolBar(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
