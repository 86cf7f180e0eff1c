#pragma once
// An alert in the iOS style, drawn over its parent window: the window is dimmed, a rounded card
// in the centre holds a bold title, the content and, below a divider, a row of text actions
// 50 px high split by thin dividers. A click on the dimmed area closes it. It is a child widget
// covering the parent, so nothing blocks on a nested event loop; while it is open it keeps the
// keyboard: Tab and Shift+Tab go round its actions, and nothing behind it takes the focus.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QFont;
class QHBoxLayout;
class QLabel;
class QPainter;
class QPushButton;
class QVBoxLayout;

namespace quillmar::ui {

class IosAlert : public QWidget {
    Q_OBJECT

public:
    static constexpr int kActionHeight = 50;

    // Covers `parent` (the top-level window) and follows its size.
    IosAlert(const QString& title, QWidget* parent);
    ~IosAlert() override;

    // The content below the title (widgets added top to bottom; spacing items allowed).
    QVBoxLayout* contentLayout() const { return content_; }

    // A centred, wrapped line of plain text added to the content: text from outside is never
    // read as markup.
    QLabel* addText(const QString& text, const QString& objectName, const QFont& font);

    // An action button; `onPressed` runs on a click. Buttons get the object name given.
    QPushButton* addAction(const QString& text, const QString& objectName,
                           std::function<void()> onPressed);

    // Shows the alert over its parent and raises it.
    void open();

Q_SIGNALS:
    // The alert was closed (by an action that called close, or by a click outside); it deletes
    // itself afterwards.
    void dismissed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void keepFocus(QWidget* old, QWidget* now);
    void paintDividers(QPainter& painter) const;
    QList<QPushButton*> actionButtons() const;

    QWidget* card_ = nullptr;
    QVBoxLayout* content_ = nullptr;
    QHBoxLayout* actions_ = nullptr;
    bool dismissed_ = false;
    // Where the keyboard focus was before the alert took it; it goes back there on close.
    QPointer<QWidget> previousFocus_;
};

}  // namespace quillmar::ui
