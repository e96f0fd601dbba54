// SPDX-License-Identifier: MIT
#include "logview/logsaver.h"

#include "logview/cp1251.h"

#include <QSaveFile>
#include <array>

namespace {

// What one read of the snapshot copies while the log's thread waits to change it: a
// fraction of a millisecond.
constexpr qsizetype ReadSize = 64 * 1024;

// The UTF-8 form of each byte of the code page, at most three bytes.
struct Utf8Form
{
    std::array<char, 3> bytes;
    qsizetype size;
};

const std::array<Utf8Form, 256> &utf8Forms()
{
    static const std::array<Utf8Form, 256> forms = [] {
        std::array<Utf8Form, 256> table{};
        for (int byte = 0; byte < 256; ++byte) {
            const char32_t ch = Cp1251::character(static_cast<unsigned char>(byte));
            const QByteArray utf8 = QString::fromUcs4(&ch, 1).toUtf8();
            Utf8Form &form = table[byte];
            form.size = utf8.size();
            std::copy(utf8.begin(), utf8.end(), form.bytes.begin());
        }
        return table;
    }();
    return forms;
}

// The log's text as UTF-8 with the LF line breaks of a Linux text file: the store's text has a
// CR only before an LF.
void toUtf8(const QByteArray &text, QByteArray &out)
{
    const std::array<Utf8Form, 256> &forms = utf8Forms();
    out.resize(text.size() * 3);
    char *to = out.data();
    for (const char c : text) {
        if (c == '\r')
            continue;
        const Utf8Form &form = forms[static_cast<unsigned char>(c)];
        for (qsizetype i = 0; i < form.size; ++i)
            *to++ = form.bytes[i];
    }
    out.resize(to - out.data());
}

} // namespace

LogSaver::LogSaver(LogStore &store, const QString &fileName, LogView::SaveForm form)
    : m_fileName(fileName), m_form(form), m_snapshot(store), m_thread([this] { run(); })
{
}

LogSaver::~LogSaver()
{
    cancel();
    m_thread.join();
}

void LogSaver::run()
{
    QSaveFile file(m_fileName);
    bool ok = file.open(QIODevice::WriteOnly);
    QByteArray text;
    QByteArray utf8;
    while (ok && !m_cancelled) {
        text.clear();
        if (!m_snapshot.read(text, ReadSize))
            break;
        const QByteArray *out = &text;
        if (m_form == LogView::SaveForm::Utf8Text) {
            toUtf8(text, utf8);
            out = &utf8;
        }
        ok = file.write(*out) == out->size();
        m_written += text.size();
    }
    Outcome outcome = Outcome::Saved;
    if (m_cancelled) {
        outcome = Outcome::Cancelled;
    } else if (!ok || !file.commit()) {
        outcome = Outcome::Failed;
    }
    const QString why = outcome == Outcome::Failed ? file.errorString() : QString();
    if (outcome != Outcome::Saved)
        file.cancelWriting();
    QMetaObject::invokeMethod(
        this, [this, outcome, why] { emit finished(outcome, why); }, Qt::QueuedConnection);
}
