// SPDX-License-Identifier: MIT
// The log that views show, held once however many views show it, as Qt's text views can share
// one QTextDocument: the store, and the views that must hear of it growing or being emptied.
// Each view keeps its own layout, selection, caret and scrolling. Before the store takes text,
// every view takes the memory to lay it out, so that none of them can fail to catch up.
#pragma once

#include "logview/logstore.h"

#include <QByteArrayView>
#include <vector>

class LogDocument
{
public:
    // A view of the document.
    class Listener
    {
    public:
        // Takes the memory for laying out bytes more bytes of text; false when it cannot.
        virtual bool reserve(qsizetype bytes) = 0;
        // The store took text; while a batch lasts, the views may wait for its end.
        virtual void grown() = 0;
        virtual void batchEnded() = 0;
        // The store is about to be emptied, with its text still there; then it is empty.
        virtual void clearing() = 0;
        // Every view first puts what it keeps into the log back at its start, unheard; only
        // then does any tell of it, so that nothing a view tells reaches another still
        // pointing into the text that is gone.
        virtual void emptied() = 0;
        virtual void cleared() = 0;

    protected:
        ~Listener() = default;
    };

    LogDocument() = default;
    LogDocument(const LogDocument &) = delete;
    LogDocument &operator=(const LogDocument &) = delete;

    const LogStore &store() const { return m_store; }
    // The store as a save's snapshot reads it: the snapshot registers with the store, which
    // hands it its text when the log is cleared while the save runs.
    LogStore &snapshotSource() { return m_store; }

    // The store's operations, heard by every view; false, nothing changed, when memory runs
    // out for the store or for a view's layout.
    bool addLine(QByteArrayView line);
    bool appendText(QByteArrayView text);
    void clear();

    // While a batch lasts, every view may put off what it does once a block.
    void beginBatch() { ++m_batchDepth; }
    void endBatch();
    bool inBatch() const { return m_batchDepth > 0; }

    void attach(Listener &listener);
    void detach(Listener &listener);

private:
    bool reserve(qsizetype bytes);
    void grown();

    LogStore m_store;
    std::vector<Listener *> m_listeners;
    int m_batchDepth = 0;
};
