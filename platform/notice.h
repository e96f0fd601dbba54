// SPDX-License-Identifier: MIT
// Tells screen readers a text, which they say wherever the focus is: what changes in a label
// or a name they present only for the focused object. With Qt 6.8 or newer it is an
// announcement of owner's, said as it is, politely (after what is being said). Older Qt has no
// announcements: there it is a notification, which screen readers say whenever one is shown,
// a widget of no size outside any layout, made in owner with the first text, so that it
// changes nothing of owner's looks. Either costs nothing until assistive technology listens.
#pragma once

class QString;
class QWidget;

namespace Notice {

void tell(QWidget &owner, const QString &text);

} // namespace Notice
