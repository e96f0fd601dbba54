// SPDX-License-Identifier: MIT
#include "logview/logfindbar.h"

#include "logview/cp1251.h"
#include "logview/logview.h"
#include "logview/logview_p.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QTimerEvent>
#include <QToolButton>

// Finds text in a log view and steps through the matches. A change in the field is encoded to the
// log's code page and handed to the search, which then runs in short slices driven by a zero timer
// until it has caught up with the log. New output sets the slices going again. The first match at
// or after the place the view showed becomes current by itself; after that the next and previous
// actions move through the kept matches, wrapping at both ends. The view holds a pointer to the
// search to mark its matches, from construction until the destructor takes it back.
LogFindBar::LogFindBar(LogView &view, QWidget *parent)
    : QWidget(parent), m_view(view), m_field(new QLineEdit(this)), m_result(new QLabel(this)),
      m_search(view.document())
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    auto *label = new QLabel(QStringLiteral("&Найти:"), this);
    label->setBuddy(m_field);
    m_field->setAccessibleName(QStringLiteral("Найти"));
    m_result->setAccessibleName(QStringLiteral("Найдено"));
    const auto button = [&](const QString &text, const QString &name, void (LogFindBar::*act)()) {
        auto *tool = new QToolButton(this);
        tool->setText(text);
        tool->setAccessibleName(name);
        tool->setToolTip(name);
        // Clicking a button leaves the keyboard in the field, so typing can go on.
        tool->setFocusPolicy(Qt::NoFocus);
        connect(tool, &QToolButton::clicked, this, act);
        return tool;
    };
    layout->addWidget(label);
    layout->addWidget(m_field, 1);
    layout->addWidget(m_result);
    layout->addWidget(button(QStringLiteral("▲"), QStringLiteral("Предыдущее (Shift+F3)"),
                             &LogFindBar::findPrevious));
    layout->addWidget(
        button(QStringLiteral("▼"), QStringLiteral("Следующее (F3)"), &LogFindBar::findNext));
    layout->addWidget(
        button(QStringLiteral("✕"), QStringLiteral("Закрыть (Escape)"), &LogFindBar::close));

    connect(m_field, &QLineEdit::textChanged, this, &LogFindBar::patternChanged);
    connect(m_field, &QLineEdit::returnPressed, this, &LogFindBar::findNext);
    // The shortcut works only while the focus is in the bar or its children; elsewhere in the
    // window Escape keeps its meaning.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr,
                          Qt::WidgetWithChildrenShortcut),
            &QShortcut::activated, this, &LogFindBar::close);
    // New output: the search goes on with it, at once when it had caught up, else with its
    // next slice, so that a block never waits for one; a clear takes the matches away.
    connect(&m_search, &LogSearch::logChanged, this, [this] {
        // After a clear the index may point past the matches that are left.
        if (m_current >= qsizetype(m_search.matches().size()))
            m_current = -1;
        if (m_slices.isActive())
            showResult();
        else
            searchSlice();
    });
    LogViewPrivate::of(m_view).markFound(&m_search);
    showResult();
}

LogFindBar::~LogFindBar()
{
    // The search is a member, destroyed after this body: the view has to let go of it first.
    LogViewPrivate::of(m_view).markFound(nullptr);
}

void LogFindBar::open()
{
    show();
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
}

void LogFindBar::close()
{
    // Clearing the field runs patternChanged with an empty text, which takes the pattern and its
    // marks away.
    m_field->clear();
    hide();
    m_view.setFocus(Qt::OtherFocusReason);
}

void LogFindBar::patternChanged(const QString &text)
{
    QByteArray pattern;
    m_unmatchable = false;
    for (const QChar ch : text) {
        if (const auto byte = Cp1251::fromUnicode(ch))
            pattern += char(*byte);
        else
            m_unmatchable = true;
    }
    // One character outside the code page leaves nothing to search for. The flag lets resultText
    // tell this from an empty field, which shows no result.
    m_search.setPattern(m_unmatchable ? QByteArrayView() : QByteArrayView(pattern));
    m_current = -1;
    const LogViewPrivate &d = LogViewPrivate::of(m_view);
    // The place is kept before any match is shown, since going to one may scroll the view while
    // later slices still measure from here.
    const LogLayout::Row top = d.layout().rowAt(d.topRow());
    m_from = {top.line, top.begin};
    // The view hears of the new pattern at once; searchSlice tells it only when the count changes.
    LogViewPrivate::of(m_view).markFound(&m_search);
    searchSlice();
}

void LogFindBar::searchSlice()
{
    const qsizetype before = m_search.count();
    const bool done = m_search.searchUntil(LogSearch::Clock::now() + Slice);
    // A zero timer fires once the event loop has dealt with its waiting events, so output and
    // input get their turn between slices.
    if (done)
        m_slices.stop();
    else if (!m_slices.isActive())
        m_slices.start(0, this);
    // The first match from where the view was becomes current once the search has it, or the
    // first of all once the whole log has none after that place.
    if (m_current < 0 && m_search.count() > 0) {
        const qsizetype from = m_search.firstFrom(m_from);
        if (from < qsizetype(m_search.matches().size()))
            goTo(from);
        else if (done)
            goTo(0);
    }
    if (m_search.count() != before)
        LogViewPrivate::of(m_view).markFound(&m_search);
    showResult();
}

void LogFindBar::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_slices.timerId())
        searchSlice();
    else
        QWidget::timerEvent(event);
}

void LogFindBar::findNext()
{
    const qsizetype kept = m_search.matches().size();
    // With 3 matches, going on from index 2 gives (2 + 1) % 3 = 0, the first again.
    if (kept > 0)
        goTo(m_current < 0 ? 0 : (m_current + 1) % kept);
}

void LogFindBar::findPrevious()
{
    const qsizetype kept = m_search.matches().size();
    // From the first match, or with none current, this goes to the last one kept so far.
    if (kept > 0)
        goTo(m_current <= 0 ? kept - 1 : m_current - 1);
}

void LogFindBar::goTo(qsizetype index)
{
    m_current = index;
    const LogPosition begin = m_search.matches()[index];
    LogViewPrivate &d = LogViewPrivate::of(m_view);
    // The pattern has one byte a character, so its size is also its width in columns: a match at
    // column 4 of a 3-byte pattern is shown as columns 4 to 7, the end exclusive.
    d.goTo(begin, {begin.line, begin.column + m_search.patternSize()});
    showResult();
    d.tell(resultText());
}

QString LogFindBar::resultText() const
{
    if (m_search.patternSize() == 0 && !m_unmatchable)
        return QString();
    // The ellipsis says that the count may still rise.
    const QString more = m_search.caughtUp() ? QString() : QStringLiteral("…");
    if (m_search.count() == 0)
        return m_search.caughtUp() ? QStringLiteral("Не найдено") : QStringLiteral("Поиск…");
    if (m_current < 0)
        return QStringLiteral("Найдено: %1%2").arg(m_search.count()).arg(more);
    // Indexes begin at 0 and the text at 1: index 2 of 17 matches reads "3 из 17". The total is
    // the search's count, while the index runs over the kept matches.
    return QStringLiteral("%1 из %2%3").arg(m_current + 1).arg(m_search.count()).arg(more);
}

void LogFindBar::showResult()
{
    m_result->setText(resultText());
}
