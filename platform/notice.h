// SPDX-License-Identifier: MIT
// Tells screen readers a text as a notification, which they say whenever one is shown,
// wherever the focus is: what changes in a label or a name they present only for the focused
// object. The notification is a widget of no size outside any layout, made in owner with the
// first text, so that it changes nothing of owner's looks and costs nothing until assistive
// technology listens.
#pragma once

class QString;
class QWidget;

namespace Notice {

void tell(QWidget &owner, const QString &text);

} // namespace Notice
