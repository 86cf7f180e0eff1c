#pragma once
// The change-log page pushed by the footer's version button: a top bar with the back button, the
// title "Changelog" and a download button, over the change log in the monospaced font "mono",
// selectable, its lines not wrapped.

#include <QWidget>

#include "ui/app_context.h"

class QLabel;

namespace quillmar::ui {

class ChangeLogScreen : public QWidget {
    Q_OBJECT

public:
    ChangeLogScreen(AppContext& context, QWidget* parent = nullptr);

    const QString& text() const { return changeLogText_; }

Q_SIGNALS:
    void backRequested();

private:
    void load();

    AppContext& context_;
    QString changeLogText_;
    QLabel* textLabel_ = nullptr;
};

}  // namespace quillmar::ui
