// SPDX-License-Identifier: MIT
// A top-level window with hooks after construction and before destruction: the window
// starts its workers once all controls exist and stops them before any control is gone.
#pragma once

#include <QWidget>

#include <memory>

class TForm : public QWidget
{
public:
    using QWidget::QWidget;

    virtual void AfterConstruction() {}
    virtual void BeforeDestruction() {}
};

struct FormDeleter
{
    void operator()(TForm *form) const
    {
        form->BeforeDestruction();
        delete form;
    }
};

template <class Form> using FormPtr = std::unique_ptr<Form, FormDeleter>;

// Builds the window, then runs its start-up hook. If the hook throws, the window is
// destroyed the regular way (shutdown hook first) and the error goes on to the caller.
template <class Form> FormPtr<Form> createForm()
{
    FormPtr<Form> form(new Form);
    form->AfterConstruction();
    return form;
}
