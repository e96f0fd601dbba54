// SPDX-License-Identifier: MIT
#include "logview/logreview.h"

#include "logview/logfindbar.h"
#include "logview/logshortcuts.h"
#include "logview/logview.h"
#include "platform/accessiblefactory.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QVBoxLayout>

LogReview::LogReview(LogView &live, QWidget *parent) : QWidget(parent, Qt::Window)
{
    // Screen readers take the review for what it is, a window, and say its title.
    installAccessibleFactory<LogReview, QAccessibleWidget, QAccessible::Window>();
    // The view takes the live view's font as it is made: a change of it afterwards would lay
    // the whole log out again. The find bar keeps the desktop's.
    setFont(live.font());
    m_view = new LogView(live.document(), this);
    m_findBar = new LogFindBar(*m_view, this);
    QFont desktop = QApplication::font();
    desktop.setResolveMask(QFont::AllPropertiesResolved);
    m_findBar->setFont(desktop);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Просмотр лога"));
    setAccessibleName(windowTitle());
    m_view->setAccessibleName(QStringLiteral("Лог устройства, просмотр"));
    m_view->setWordWrap(live.wordWrap());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_findBar);
    m_findBar->hide();
    setTabOrder(m_view, m_findBar);

    connect(m_view, &LogView::reviewRequested, this, &LogReview::showFind);
    const auto shortcut = [this](QKeySequence keys, void (LogFindBar::*act)()) {
        connect(new QShortcut(keys, this), &QShortcut::activated, m_findBar, act);
    };
    shortcut(LogShortcuts::Find, &LogFindBar::open);
    shortcut(QKeySequence(Qt::Key_F3), &LogFindBar::findNext);
    shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), &LogFindBar::findPrevious);
    resize(live.window()->size());
}

LogReview::~LogReview()
{
    // The find bar marks its matches in the view: it goes first.
    delete m_findBar;
}

void LogReview::showFind()
{
    m_findBar->open();
}
