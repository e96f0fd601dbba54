// SPDX-License-Identifier: MIT
// The program's one window: the tool bar with the clear button and the hex/text switch,
// the log view, and the status bar. It owns the program's life cycle: it starts the device
// link and the poller once its controls exist and stops them before they are destroyed.
#pragma once

#include "platform/tform.h"
#include "terminal/logrender.h"

class LogView;
class QCheckBox;
class QToolButton;
class StatusBar;
class TUSBThread;
class ToolBar;

class TForm1 : public TForm
{
    Q_OBJECT
public:
    static constexpr int ClientWidth = 433;
    static constexpr int ClientHeight = 370;

    TForm1();

    ToolBar *ToolBar1;
    LogView *Memo1;
    StatusBar *StatusBar1;
    QToolButton *ToolButton1;
    QCheckBox *CheckBox1;
    QWidget *ToolButton2;
    QWidget *ToolButton3;

    // Shows the received blocks in Memo1; keeps the time of the last one.
    LogRenderer renderer;

    void FormResize(QObject *sender);
    void AfterConstruction() override;
    void BeforeDestruction() override;
    void ToolButton1Click(QObject *sender);
    void Memo1KeyPress(QObject *sender, char &key);

    // Shows the window centred on the primary screen.
    void showCentred();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Lays the bars and the log view out for the window's size.
    void placeControls();
};

extern TForm1 *Form1;
extern TUSBThread *USBThread;
