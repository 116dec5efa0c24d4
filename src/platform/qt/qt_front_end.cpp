// The Qt Widgets front end. Every call that touches a widget runs on the
// GUI thread; change notices from other threads are queued to it.
#include "platform/qt/qt_front_end.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QProgressBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QSlider>
#include <QStatusBar>
#include <QStyleOption>
#include <QTextDocument>
#include <QTextOption>
#include <QThread>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <functional>

#include "platform/dialog.h"
#include "platform/gui_thread.h"
#include "platform/run_log.h"
#include "platform/menus.h"
#include "platform/system.h"
#include "platform/units.h"

namespace platform::qt {
namespace {

QString to_q(const std::string& cp1252) { return QString::fromStdString(cp1252_to_utf8(cp1252)); }
std::string from_q(const QString& s) { return utf8_to_cp1252(s.toStdString()); }

// The text of a static label: "&&" stands for one ampersand, as in the
// captions of buttons and check boxes (a single "&" shows as it is).
QString static_text(const std::string& cp1252) {
  QString t = to_q(cp1252);
  t.replace(QStringLiteral("&&"), QStringLiteral("&"));
  return t;
}

QImage canvas_image(const Canvas& c) {
  if (c.width <= 0 || c.height <= 0) return QImage();
  return QImage(reinterpret_cast<const uchar*>(c.pixels.data()), c.width, c.height, c.width * 4,
                QImage::Format_RGB32)
      .copy();
}

// A graphics unit's client area: paints the canvas, passes mouse events on.
class UnitWidget : public QWidget {
 public:
  explicit UnitWidget(int unit) : unit_(unit) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  void refresh() {
    image_ = canvas_image(copy_unit_canvas(unit_));
    CursorShape shape = unit_cursor(unit_);
    if (shape != shape_) {
      shape_ = shape;
      setCursor(cursor_for(shape));
    }
    if (!image_.isNull()) setFixedSize(std::max(image_.width(), least_width_), image_.height());
    update();
  }
  // The window is made at least this wide (so that its title shows whole);
  // what lies right of the picture is black.
  void set_least_width(int width) {
    if (width == least_width_) return;
    least_width_ = width;
    if (!image_.isNull()) setFixedSize(std::max(image_.width(), least_width_), image_.height());
  }
  int picture_width() const { return image_.width(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!image_.isNull()) p.drawImage(0, 0, image_);
  }
  // A press anywhere on the window makes it the active one, as it makes
  // it the active child on the screen; a click right of the picture (in
  // the strip kept for the title) is no click on the picture. The handlers
  // take the left and the right button only: the middle button (and any
  // other) goes down, up and double-clicks without reaching them.
  void mousePressEvent(QMouseEvent* e) override {
    user_activate_unit(unit_);
    if (e->position().x() >= image_.width() || !handled(e)) return;
    deliver(e->button() == Qt::RightButton ? mouse_right_down : mouse_left_down, e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (!handled(e)) return;
    deliver(e->button() == Qt::RightButton ? mouse_right_up : mouse_left_up, e);
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    user_activate_unit(unit_);
    if (e->position().x() >= image_.width() || !handled(e)) return;
    deliver(e->button() == Qt::RightButton ? mouse_right_double_click : mouse_left_double_click, e);
  }
  void mouseMoveEvent(QMouseEvent* e) override { deliver(mouse_move, e); }

 private:
  static bool handled(const QMouseEvent* e) { return e->button() == Qt::LeftButton || e->button() == Qt::RightButton; }
  void deliver(int event, QMouseEvent* e) {
    int keys = 0;
    if (e->buttons() & Qt::LeftButton) keys |= mouse_key_left;
    if (e->buttons() & Qt::RightButton) keys |= mouse_key_right;
    QPoint pos = e->position().toPoint();
    deliver_mouse_event(unit_, event, keys, pos.x(), pos.y());
  }
  static QCursor cursor_for(CursorShape shape) {
    switch (shape) {
      case CursorShape::hand: return QCursor(Qt::OpenHandCursor);
      case CursorShape::cross: return QCursor(Qt::CrossCursor);
      case CursorShape::size_diagonal: return QCursor(Qt::SizeFDiagCursor);
      case CursorShape::region_select:
      case CursorShape::mark: {
        // Drawn here: a circle with a cross hair, or a diagonal cross over a bar.
        QPixmap pm(32, 32);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setPen(QPen(Qt::black, 1));
        if (shape == CursorShape::region_select) {
          p.drawEllipse(QPoint(16, 16), 9, 9);
          p.drawLine(16, 2, 16, 30);
          p.drawLine(2, 16, 30, 16);
          p.end();
          return QCursor(pm, 16, 16);
        }
        p.drawLine(9, 9, 21, 21);
        p.drawLine(21, 9, 9, 21);
        p.drawLine(6, 26, 26, 26);
        p.end();
        return QCursor(pm, 15, 16);
      }
      default: return QCursor(Qt::ArrowCursor);
    }
  }

  int unit_;
  int least_width_ = 0;
  QImage image_;
  CursorShape shape_ = CursorShape::arrow;
};

// An up-down control: two arrow buttons and no number of its own. Its
// position is a count that the program reads and turns into the value it
// writes into the edit beside it, so showing the count as well would put
// two different numbers side by side. The up (right) arrow moves the
// position towards the range's maximum, the down (left) arrow towards its
// minimum, held down they repeat.
class SpinArrows : public QWidget {
 public:
  SpinArrows(bool horizontal, std::function<void(int)> step, QWidget* parent) : QWidget(parent) {
    auto* layout = horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(this))
                              : static_cast<QBoxLayout*>(new QVBoxLayout(this));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Towards the minimum first (down, or left), then towards the maximum.
    QToolButton* buttons[2] = {new QToolButton(this), new QToolButton(this)};
    buttons[0]->setArrowType(horizontal ? Qt::LeftArrow : Qt::DownArrow);
    buttons[1]->setArrowType(horizontal ? Qt::RightArrow : Qt::UpArrow);
    buttons[0]->setObjectName("towards_minimum");
    buttons[1]->setObjectName("towards_maximum");
    const int side = fontMetrics().height();
    for (int k = 0; k < 2; ++k) {
      QToolButton* b = buttons[k];
      b->setAutoRepeat(true);
      b->setFocusPolicy(Qt::NoFocus);
      if (horizontal)
        b->setFixedSize(side, side + 6);
      else
        b->setFixedSize(side + 4, side / 2 + 4);
      connect(b, &QToolButton::clicked, this, [step, k] { step(k == 0 ? -1 : 1); });
    }
    // Up (or right) on top (or on the right).
    layout->addWidget(horizontal ? buttons[0] : buttons[1]);
    layout->addWidget(horizontal ? buttons[1] : buttons[0]);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
};

// A dialog built from its template, kept in step with the Dialog model.
class QtDialog : public QDialog, public Dialog::View {
 public:
  explicit QtDialog(Dialog& d, QWidget* parent) : QDialog(parent), model_(d) {
    setWindowTitle(to_q(d.title()));
    const DialogTemplate* t = d.tmpl();
    auto* grid = new QGridLayout(this);
    grid_ = grid;
    std::map<int, QGridLayout*> groups;
    // A box without a number is a heading over the rows it spans: its
    // caption stands in its first row, and the controls of the rows below
    // it, within its columns, are drawn inside it.
    struct Heading {
      int row, rows, col, cols;
      QGridLayout* inner;
    };
    std::vector<Heading> headings;
    // Group boxes first, so their members can go inside them.
    for (auto& c : t->controls) {
      if (c.kind != ControlKind::group_box) continue;
      auto* box = new QGroupBox(to_q(c.label), this);
      auto* inner = new QGridLayout(box);
      if (c.id != -1)
        groups[c.id] = inner;
      else
        headings.push_back({c.row, c.row_span, c.col, c.col_span, inner});
      grid->addWidget(box, c.row, c.col, c.row_span, c.col_span);
    }
    for (auto& c : t->controls) {
      if (c.kind == ControlKind::group_box) continue;
      QWidget* w = make_widget(c);
      if (!w) continue;
      QGridLayout* target = grid;
      int row = c.row, col = c.col;
      if (c.group && groups.count(c.group)) {
        target = groups[c.group];
      } else {
        for (const Heading& h : headings)
          if (c.row > h.row && c.row + c.row_span <= h.row + h.rows && c.col >= h.col &&
              c.col + c.col_span <= h.col + h.cols) {
            target = h.inner;
            row = c.row - h.row - 1;
            col = c.col - h.col;
            break;
          }
      }
      target->addWidget(w, row, col, c.row_span, c.col_span);
      if (c.id != -1) widgets_[c.id] = w;
    }
    // Under the controls, the line that says why a box's value was not
    // taken (or what is used instead), shown while a box is marked. A
    // dialog with a box to type in keeps room for it in the grid's bottom
    // margin from the start, so that showing or clearing a reason changes
    // neither the dialog's size nor the places of its controls (OK and
    // Done stay under the pointer); the reason wraps within that room.
    reason_line_ = new QLabel(this);
    reason_line_->setObjectName("reason_line");
    reason_line_->setWordWrap(true);
    reason_line_->setTextFormat(Qt::PlainText);
    reason_line_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    reason_line_->hide();
    grid_margins_ = grid->contentsMargins();
    // The template's size, or more where the controls need more, and the
    // reason's room.
    int width = 0, height = 0;
    dialog_pixel_size(*t, width, height);
    const bool typed_box = std::any_of(t->controls.begin(), t->controls.end(), [](const ControlTemplate& c) {
      return c.kind == ControlKind::edit && !c.multiline && !c.read_only;
    });
    if (typed_box) keep_reason_room(width);
    for (auto& [id, w] : widgets_) {
      w->setObjectName(QString("control_%1").arg(id));
      sync(id);
    }
    resize(width, height + reason_room_);
    sized_ = true;
    show_busy();
    d.attach_view(this);
    focus_watch_ = connect(qApp, &QApplication::focusChanged, this,
                           [this](QWidget*, QWidget* now) { show_focused_default(now); });
    // Where the user puts the keys (a click, Tab), seen by each control.
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
  }
  // The focus watch goes first: the widget's own destruction moves the
  // focus, and by then this is no longer a dialog to show it.
  ~QtDialog() override {
    disconnect(focus_watch_);
    model_.detach_view(this);
  }

  // Where the dialog is, for dialogs placed beside it.
  void moveEvent(QMoveEvent* e) override {
    QDialog::moveEvent(e);
    model_.set_screen_position(frameGeometry().x(), frameGeometry().y());
  }
  void showEvent(QShowEvent* e) override {
    QDialog::showEvent(e);
    model_.set_screen_position(frameGeometry().x(), frameGeometry().y());
    place_table_tabs();
    // Once shown, its frame is known: a dialog placed beside another is
    // placed again should the frame make it cover a dialog after all.
    // Then, once, the program hears that it is on the screen, where it
    // stays, and its ready hook runs.
    const bool announce = announce_when_shown_;
    announce_when_shown_ = false;
    if (placed_ || announce)
      QMetaObject::invokeMethod(
          this,
          [this, announce] {
            if (placed_) place();
            if (!announce) return;
            notify_dialog_shown(model_);
            model_.fire_ready_hook();
            if (after_ready_) after_ready_();
          },
          Qt::QueuedConnection);
  }
  // A modal dialog of the program: when first shown, the program is told
  // (notify_dialog_shown), its ready hook runs, then `after` (the front
  // end gives it the keys: its opening may have drawn windows, and a
  // window manager may leave the keys where they were).
  void announce_when_shown(std::function<void()> after) {
    announce_when_shown_ = true;
    after_ready_ = std::move(after);
  }
  void resizeEvent(QResizeEvent* e) override {
    QDialog::resizeEvent(e);
    place_table_tabs();
    place_reason_line();
  }

  // Puts a dialog that has a placement hint where it asks, on the screen;
  // where it would cover a dialog on the screen (the one it stands beside,
  // above all), it goes to the nearest place beside them where it covers
  // none. It is no taller than its controls need, so that it takes as
  // little room as it can from the dialog and the windows it stands beside.
  void place() {
    int x = 0, y = 0;
    if (!model_.placement(x, y)) return;
    if (!isVisible()) resize(width(), minimumSizeHint().height());
    const QRect frame = frameGeometry();
    const QSize size = isVisible() ? frame.size() : this->size();
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect screen = s ? s->availableGeometry() : QRect(0, 0, 1600, 1000);
    std::vector<PixelRect> dialogs;
    for (QWidget* t : QApplication::topLevelWidgets()) {
      if (t == this || !t->isVisible() || !dynamic_cast<QtDialog*>(t)) continue;
      const QRect g = t->frameGeometry();
      dialogs.push_back({g.x(), g.y(), g.width(), g.height()});
    }
    const PixelRect at = place_window({x, y, size.width(), size.height()},
                                      {screen.x(), screen.y(), screen.width(), screen.height()}, dialogs);
    placed_ = true;
    if (QPoint(at.x, at.y) != frame.topLeft()) move(at.x, at.y);
  }

  void control_changed(int id) override {
    QMetaObject::invokeMethod(this, [this, id] { sync(id); }, Qt::QueuedConnection);
  }
  void title_changed() override {
    QMetaObject::invokeMethod(this, [this] { setWindowTitle(to_q(model_.title())); }, Qt::QueuedConnection);
  }
  void closed() override {
    int code = model_.result();
    QMetaObject::invokeMethod(this, [this, code] { done(code); }, Qt::QueuedConnection);
  }
  void busy_changed() override {
    QMetaObject::invokeMethod(this, [this] { show_busy(); }, Qt::QueuedConnection);
  }

  // The control the keys go back to when the dialog takes input again
  // after a dialog opened over it: one greyed while it had them, which has
  // not had them back yet, else the one that has them.
  QWidget* keys_owner() const { return greyed_with_keys_ ? greyed_with_keys_.data() : focusWidget(); }
  // A control greyed while it had the keys (a command greys the dialog
  // while it runs, and Qt moves the keys on to the next control, where
  // Return would press the default button) gets them back once it is
  // enabled and shown again, unless the user has put them on another
  // control meanwhile. While a box or a dialog is over this one, it is
  // the control that has them when this one is active again.
  void give_keys_back() {
    QWidget* c = greyed_with_keys_;
    if (c == nullptr || c->window() != this || !c->isEnabled() || !c->isVisible() || c->focusPolicy() == Qt::NoFocus)
      return;
    greyed_with_keys_ = nullptr;
    if (focusWidget() != c) c->setFocus(Qt::OtherFocusReason);
  }

 protected:
  void reject() override {
    // Escape and the close box: refused while a worker runs.
    if (model_.is_running()) model_.user_cancel();
  }
  // Return (and Enter) press the push button that has the focus; with the
  // focus anywhere else (a box, a check box) they press the dialog's
  // default button, and in a dialog without one nothing.
  void keyPressEvent(QKeyEvent* e) override {
    const bool enter = (e->key() == Qt::Key_Return && e->modifiers() == Qt::NoModifier) ||
                       (e->key() == Qt::Key_Enter && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier);
    if (enter)
      if (auto* b = qobject_cast<QPushButton*>(focusWidget()); b && b->window() == this && b->isVisible()) {
        if (b->isEnabled()) b->click();
        return;
      }
    QDialog::keyPressEvent(e);
  }
  // The user putting the keys on a control (a click, Tab, a shortcut), or
  // using the control the greying left them on (a key typed, a click in
  // it), while one greyed with them waits: they stay where the user has
  // them. The program's own moves of the focus (the greying's, the
  // window's activation) leave the greyed control its claim.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (greyed_with_keys_ && !syncing_ && watched != greyed_with_keys_) {
      switch (event->type()) {
        case QEvent::FocusIn:
          switch (static_cast<QFocusEvent*>(event)->reason()) {
            case Qt::MouseFocusReason:
            case Qt::TabFocusReason:
            case Qt::BacktabFocusReason:
            case Qt::ShortcutFocusReason: greyed_with_keys_ = nullptr; break;
            default: break;
          }
          break;
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: greyed_with_keys_ = nullptr; break;
        default: break;
      }
    }
    return QDialog::eventFilter(watched, event);
  }

 private:
  static constexpr const char* template_default_property = "template_default";

  // The button Return presses is drawn as the default one: the push
  // button that has the focus, else the template's default button (none in
  // a dialog without one).
  void show_focused_default(QWidget* now) {
    if (!now || now->window() != this) return;
    auto* focused = qobject_cast<QPushButton*>(now);
    QList<QPushButton*> buttons = findChildren<QPushButton*>();
    buttons.removeIf([this](const QPushButton* b) { return b->window() != this; });
    for (QPushButton* b : buttons) {
      const bool is_default = focused ? b == focused : b->property(template_default_property).toBool();
      if (b->isDefault() != is_default) b->setDefault(is_default);
    }
  }

  QWidget* make_widget(const ControlTemplate& c) {
    int id = c.id;
    switch (c.kind) {
      case ControlKind::push_button: {
        auto* b = new QPushButton(to_q(c.label), this);
        // Return presses the button that has the focus, else this one
        // (keyPressEvent, show_focused_default); Qt's own rule would make
        // a button of a dialog without a default its default for good.
        b->setProperty(template_default_property, c.is_default);
        b->setDefault(c.is_default);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, id] { model_.user_press(id); });
        return b;
      }
      case ControlKind::check_box: {
        auto* b = new QCheckBox(to_q(c.label), this);
        connect(b, &QCheckBox::clicked, this, [this, id](bool on) { model_.user_set_int(id, on ? 1 : 0); });
        return b;
      }
      case ControlKind::radio_button: {
        auto* b = new QRadioButton(to_q(c.label), this);
        b->setAutoExclusive(false);
        connect(b, &QRadioButton::clicked, this, [this, id] { model_.user_set_int(id, 1); });
        return b;
      }
      case ControlKind::edit: {
        if (c.multiline) {
          auto* e = new QPlainTextEdit(this);
          e->setReadOnly(c.read_only);
          if (c.tab_columns) {
            // Right-justified fields line up only in a fixed-pitch font.
            e->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
            e->setLineWrapMode(QPlainTextEdit::NoWrap);
          }
          connect(e, &QPlainTextEdit::textChanged, this,
                  [this, id, e] { model_.user_set_text(id, from_q(e->toPlainText())); });
          return e;
        }
        auto* e = new QLineEdit(this);
        e->setReadOnly(c.read_only);
        // Room for the widest value the template names (a few digits
        // otherwise); values the program puts in that are wider widen it.
        e->setMinimumWidth(edit_width(e, QString(c.min_chars > 0 ? c.min_chars : default_edit_digits, QLatin1Char('0'))));
        // Each key typed is a step of typing; leaving the box (or Enter)
        // ends it.
        connect(e, &QLineEdit::textEdited, this, [this, id](const QString& s) { model_.user_type_text(id, from_q(s)); });
        connect(e, &QLineEdit::editingFinished, this, [this, id] { model_.user_finish_text(id); });
        return e;
      }
      case ControlKind::static_text: {
        auto* l = new QLabel(static_text(c.label), this);
        if (c.align_right) l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
      }
      case ControlKind::group_box:
        return new QGroupBox(to_q(c.label), this);
      case ControlKind::combo_box: {
        auto* b = new QComboBox(this);
        // Wide enough for its longest entry, whenever the entries change.
        b->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        connect(b, QOverload<int>::of(&QComboBox::activated), this,
                [this, id](int index) { model_.user_select(id, index + 1); });
        return b;
      }
      case ControlKind::list_box: {
        auto* l = new QListWidget(this);
        connect(l, &QListWidget::itemClicked, this,
                [this, id, l](QListWidgetItem* it) { model_.user_select(id, l->row(it) + 1); });
        connect(l, &QListWidget::itemDoubleClicked, this,
                [this, id, l](QListWidgetItem* it) { model_.user_double_click(id, l->row(it) + 1); });
        return l;
      }
      case ControlKind::progress_bar:
        return new QProgressBar(this);
      case ControlKind::trackbar: {
        auto* s = new QSlider(c.vertical ? Qt::Vertical : Qt::Horizontal, this);
        if (c.vertical) {
          // A vertical trackbar has its minimum at the top, and the up key
          // and the wheel move it up, towards the minimum.
          s->setInvertedAppearance(true);
          s->setInvertedControls(true);
        }
        connect(s, &QSlider::sliderMoved, this, [this, id](int v) { model_.user_set_int(id, v); });
        connect(s, &QSlider::actionTriggered, this, [this, id, s](int) {
          QMetaObject::invokeMethod(this, [this, id, s] { model_.user_set_int(id, s->value()); }, Qt::QueuedConnection);
        });
        return s;
      }
      case ControlKind::scroll_bar: {
        auto* s = new QScrollBar(c.vertical ? Qt::Vertical : Qt::Horizontal, this);
        s->setMinimumSize(c.vertical ? QSize(0, 60) : QSize(120, 0));
        // Every move the user makes (the thumb dragged, an arrow or the
        // trough clicked, the wheel) reaches the model; positions the
        // program sets are put in with the signals blocked.
        connect(s, &QScrollBar::valueChanged, this, [this, id](int v) {
          if (!syncing_) model_.user_set_int(id, v);
        });
        return s;
      }
      case ControlKind::spin:
        return new SpinArrows(c.horizontal, [this, id](int direction) { step_spin(id, direction); }, this);
      case ControlKind::picture: {
        auto* l = new QLabel(this);
        l->setMinimumSize(40, 39);
        return l;
      }
    }
    return nullptr;
  }

  void sync(int id) {
    auto it = widgets_.find(id);
    if (it == widgets_.end()) return;
    QWidget* w = it->second;
    ControlState s = model_.control(id);
    QSignalBlocker block(w);
    syncing_ = true;
    // A control greyed with the keys: Qt moves them on (to the next
    // control, or nowhere); it gets them back when enabled again.
    QWidget* keys = focusWidget();
    if (!s.enabled && !greyed_with_keys_ && keys && (keys == w || w->isAncestorOf(keys))) greyed_with_keys_ = keys;
    w->setEnabled(s.enabled);
    w->setVisible(s.visible);
    if (s.enabled && s.visible) give_keys_back();
    if (auto* b = qobject_cast<QCheckBox*>(w)) {
      b->setChecked(s.value != 0);
      b->setText(to_q(s.text));
    } else if (auto* r = qobject_cast<QRadioButton*>(w)) {
      r->setChecked(s.value != 0);
      r->setText(to_q(s.text));
    } else if (auto* p = qobject_cast<QPushButton*>(w)) {
      p->setText(to_q(s.text));
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
      // A value the program puts in the field is shown from its start:
      // setText leaves the cursor at the end, which scrolls the start of a
      // value wider than the field out of view. A field being typed in
      // keeps its cursor where the user has it (a read-only field cannot
      // be typed in, so it shows the start even when it has the focus).
      if (from_q(e->text()) != s.text) {
        e->setText(to_q(s.text));
        if (!e->hasFocus() || e->isReadOnly()) e->setCursorPosition(0);
        // Wide enough for the whole value, up to a limit (a long path
        // shows its start).
        const QString shown = to_q(s.text).left(widest_edit_chars);
        e->setMinimumWidth(std::max(e->minimumWidth(), edit_width(e, shown)));
      }
      show_refusal(e, s.refusal, s.refused);
      show_reason_line();
    } else if (auto* pe = qobject_cast<QPlainTextEdit*>(w)) {
      if (from_q(pe->toPlainText()) != s.text) pe->setPlainText(to_q(s.text));
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
      g->setTitle(to_q(s.text));
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
      if (s.tmpl.kind == ControlKind::picture) {
        if (s.image && s.image->width > 0 && s.image->height > 0) {
          l->setPixmap(QPixmap::fromImage(canvas_image(*s.image)));
        } else {
          QPixmap pm(40, 39);
          pm.fill(QColor(int(s.colour_bgr & 0xFF), int((s.colour_bgr >> 8) & 0xFF), int((s.colour_bgr >> 16) & 0xFF)));
          l->setPixmap(pm);
        }
      } else {
        l->setText(static_text(s.text));
      }
    } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
      cb->clear();
      for (auto& i : s.items) cb->addItem(to_q(i));
      cb->setCurrentIndex(s.value - 1);
    } else if (auto* lw = qobject_cast<QListWidget*>(w)) {
      // Filled again whenever its entries differ from the model's, also
      // when their number stays the same (a folder of one member opened
      // from another of one).
      bool same = lw->count() == int(s.items.size());
      for (int k = 0; same && k < lw->count(); ++k) same = lw->item(k)->text() == to_q(s.items[size_t(k)]);
      if (!same) {
        lw->clear();
        for (auto& i : s.items) lw->addItem(to_q(i));
      }
      lw->setCurrentRow(s.value - 1);
      if (s.top_index > 0 && s.top_index < lw->count()) lw->scrollToItem(lw->item(lw->count() - 1));
    } else if (auto* pb = qobject_cast<QProgressBar*>(w)) {
      // The program may hold a value outside the range (a read ends at 115
      // in a bar the reader set to 0..100): the bar shows one above its
      // range full and one below it empty, where Qt would keep showing
      // the value it had.
      pb->setRange(s.min, s.max);
      pb->setValue(std::clamp(s.value, pb->minimum(), pb->maximum()));
    } else if (auto* sb = qobject_cast<QScrollBar*>(w)) {
      // An arrow moves a hundredth of the range, a click in the trough a
      // tenth.
      const int lo = std::min(s.min, s.max), hi = std::max(s.min, s.max);
      sb->setRange(lo, hi);
      sb->setSingleStep(std::max(1, (hi - lo) / 100));
      sb->setPageStep(std::max(1, (hi - lo) / 10));
      sb->setValue(s.value);
    } else if (auto* sl = qobject_cast<QAbstractSlider*>(w)) {
      sl->setRange(std::min(s.min, s.max), std::max(s.min, s.max));
      sl->setValue(s.value);
    }
    syncing_ = false;
  }

  // An arrow of up-down `id`: one step towards the range's maximum
  // (direction 1) or minimum (-1), as a person's click; nothing at the end
  // of the range.
  void step_spin(int id, int direction) {
    const ControlState s = model_.control(id);
    if (!s.enabled) return;
    const int towards_max = s.max >= s.min ? 1 : -1;
    const int lo = std::min(s.min, s.max), hi = std::max(s.min, s.max);
    const int next = std::clamp(s.value + direction * towards_max, lo, hi);
    if (next != s.value) model_.user_set_int(id, next);
  }

  // The width an edit needs to show `text` whole: the text, the frame and
  // the text margins.
  static int edit_width(const QLineEdit* e, const QString& text) {
    const QMargins m = e->textMargins();
    return e->fontMetrics().horizontalAdvance(text) + m.left() + m.right() + 12;
  }
  static constexpr int default_edit_digits = 4;
  static constexpr int widest_edit_chars = 48;

  // A typed number that was not taken: the box gets a red frame and the
  // reason as its tooltip, and the reason pops up under the box at once
  // while it is being typed in. A number taken otherwise than typed gets
  // an amber frame, with what is used.
  static void show_refusal(QLineEdit* e, const std::string& reason, bool refused) {
    const QString text = to_q(reason);
    const QString key = (refused ? "R" : "N") + text;
    if (e->property("bw_refusal").toString() == key) return;
    e->setProperty("bw_refusal", key);
    if (text.isEmpty()) {
      e->setStyleSheet(QString());
      e->setToolTip(QString());
      if (e->hasFocus()) QToolTip::hideText();
      return;
    }
    e->setStyleSheet(refused ? "QLineEdit { border: 2px solid #c00000; background: #fff0f0; }"
                             : "QLineEdit { border: 2px solid #c08000; background: #fff8e0; }");
    e->setToolTip(text);
    if (e->hasFocus()) QToolTip::showText(e->mapToGlobal(QPoint(0, e->height())), text, e);
  }

  // A busy dialog (a worker runs under it, or what it does waits for the
  // program's state) shows the busy cursor over it, and why it is busy,
  // when it says so, on its reason line and as its tooltip: its close box
  // and the buttons it holds back are refused for that reason.
  void show_busy() {
    if (model_.busy())
      setCursor(Qt::BusyCursor);
    else
      unsetCursor();
    const std::string why = model_.busy() ? model_.busy_reason() : std::string();
    setToolTip(to_q(why));
    show_reason_line();
  }

  // The reason line: why the dialog is busy, when it says so; else the
  // first marked box in the template's order, named, with its reason; red
  // for a value not taken, amber for one taken otherwise than typed.
  void show_reason_line() {
    if (!reason_line_ || !sized_ || reason_room_ == 0) return;
    reason_text_.clear();
    const std::string busy_reason = model_.busy() ? model_.busy_reason() : std::string();
    if (!busy_reason.empty()) {
      reason_line_->setStyleSheet("QLabel { color: #905000; }");
      reason_text_ = to_q(busy_reason);
    }
    for (const ControlTemplate& c : model_.tmpl()->controls) {
      if (!reason_text_.isEmpty()) break;
      if (c.kind != ControlKind::edit) continue;
      const ControlState s = model_.control(c.id);
      if (s.refusal.empty() || !s.visible || !s.enabled) continue;
      reason_line_->setStyleSheet(s.refused ? "QLabel { color: #c00000; }" : "QLabel { color: #905000; }");
      reason_text_ = to_q(model_.box_name(c.id) + ": " + s.refusal);
      break;
    }
    reason_line_->setVisible(!reason_text_.isEmpty());
    place_reason_line();
  }
  // The room under the controls: lines enough for a reason of about
  // reason_room_chars characters at the dialog's width, two to four, in
  // the grid's bottom margin.
  void keep_reason_room(int dialog_width) {
    const QFontMetrics fm(reason_line_->font());
    const int text_width = std::max(dialog_width - grid_margins_.left() - grid_margins_.right(), 1);
    const int lines = std::clamp((reason_room_chars * fm.averageCharWidth() + text_width - 1) / text_width, 2, 4);
    // As tall as the label lays out that many lines.
    QStringList rows;
    for (int k = 0; k < lines; ++k) rows << QStringLiteral("X");
    reason_line_->setText(rows.join(QLatin1Char('\n')));
    reason_line_height_ = reason_line_->heightForWidth(text_width);
    reason_line_->clear();
    reason_room_ = reason_line_height_ + std::max(grid_->verticalSpacing(), 0);
    const QMargins& m = grid_margins_;
    grid_->setContentsMargins(m.left(), m.top(), m.right(), m.bottom() + reason_room_);
  }
  int reason_line_width() const { return std::max(width() - grid_margins_.left() - grid_margins_.right(), 1); }
  // The reason wrapped to the dialog's width. One that needs more than its
  // room loses characters before its last clause ("; 2.5 stays in use"),
  // which says what is in use, for "..." (the box's tooltip and the line's
  // have it whole).
  void place_reason_line() {
    if (!reason_line_ || !sized_ || reason_room_ == 0 || reason_text_.isEmpty()) return;
    const int w = reason_line_width();
    QString shown = reason_text_;
    reason_line_->setText(shown);
    if (reason_line_->heightForWidth(w) > reason_line_height_) {
      const int n = int(reason_text_.size());
      const int last = reason_text_.lastIndexOf(QStringLiteral("; "));
      const int tail = last < 0 ? 0 : n - last;
      // k characters of the reason kept: its start and up to `tail` of its end.
      auto cut = [&](int k) {
        const int right = std::min(tail, k / 2);
        return reason_text_.left(k - right) + QStringLiteral("...") + reason_text_.right(right);
      };
      int lo = 0, hi = n;  // lo characters fit, hi do not
      while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        reason_line_->setText(cut(mid));
        (reason_line_->heightForWidth(w) > reason_line_height_ ? hi : lo) = mid;
      }
      shown = cut(lo);
      reason_line_->setText(shown);
    }
    reason_line_->setToolTip(shown == reason_text_ ? QString() : reason_text_);
    reason_line_->setGeometry(grid_margins_.left(), height() - grid_margins_.bottom() - reason_line_height_, w,
                              reason_line_height_);
  }

  Dialog& model_;
  QLabel* reason_line_ = nullptr;
  bool sized_ = false;    // the template's size is given
  static constexpr int reason_room_chars = 150;
  int reason_room_ = 0;  // pixels kept under the controls for the reason (0: no box to type in)
  int reason_line_height_ = 0;
  QString reason_text_;  // the reason shown, whole
  QMargins grid_margins_;  // the grid's margins without the reason's room
  // The tab stops of table edits (tabcolumns): where each further grid
  // column the edit spans begins, measured from the edit's text origin.
  void place_table_tabs() {
    for (const ControlTemplate& c : model_.tmpl()->controls) {
      if (!c.tab_columns || c.group != 0) continue;
      auto it = widgets_.find(c.id);
      auto* e = it == widgets_.end() ? nullptr : qobject_cast<QPlainTextEdit*>(it->second);
      if (e == nullptr) continue;
      grid_->activate();
      const qreal origin = qreal(e->viewport()->mapTo(this, QPoint(0, 0)).x()) + e->document()->documentMargin();
      QList<QTextOption::Tab> tabs;
      for (int j = 1; j < c.col_span; ++j) {
        const qreal x = qreal(grid_->cellRect(c.row, c.col + j).left()) - origin;
        if (x > 0) tabs.append(QTextOption::Tab(x, QTextOption::LeftTab));
      }
      QTextOption option = e->document()->defaultTextOption();
      option.setTabs(tabs);
      e->document()->setDefaultTextOption(option);
    }
  }

  std::map<int, QWidget*> widgets_;
  QGridLayout* grid_ = nullptr;
  bool syncing_ = false;
  bool placed_ = false;
  bool announce_when_shown_ = false;
  std::function<void()> after_ready_;
  QMetaObject::Connection focus_watch_;  // the focused button shown as the one Return presses
  QPointer<QWidget> greyed_with_keys_;   // greyed while it had the keys, not given them back yet
};

// A dialog's outer rectangle on the screen. Until the window manager has
// put its frame around it, its title bar and borders are reckoned.
QRect dialog_frame(const QWidget* dialog) {
  const QRect frame = dialog->frameGeometry();
  if (frame != dialog->geometry()) return frame;
  return frame.adjusted(-4, -30, 4, 4);
}

uint32_t to_bgr(const QColor& c) { return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16); }
QColor from_bgr(uint32_t v) { return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF)); }

}  // namespace

std::unique_ptr<QDialog> make_dialog_view(Dialog& dialog) { return std::make_unique<QtDialog>(dialog, nullptr); }

bool save_dialog_png(Dialog& dialog, const std::string& path) {
  std::unique_ptr<QDialog> view = make_dialog_view(dialog);
  view->setAttribute(Qt::WA_DontShowOnScreen);
  view->show();
  QCoreApplication::processEvents();
  const QPixmap picture = view->grab();
  view->hide();
  return !picture.isNull() && picture.save(QString::fromStdString(path), "PNG");
}

MainWindow::MainWindow() {
  mdi_ = new QMdiArea(this);
  mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_->viewport()->installEventFilter(this);
  setCentralWidget(mdi_);
  setWindowTitle("Brindlewick");
}

void MainWindow::closeEvent(QCloseEvent* e) {
  // The exit sequence decides; it ends the event loop itself. While a
  // dialog runs the close box waits, and the dialog comes to the front.
  e->ignore();
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!user_close_frame() && close_refused) close_refused();
      },
      Qt::QueuedConnection);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    auto* w = static_cast<QWheelEvent*>(event);
    QPoint g = w->globalPosition().toPoint();
    deliver_wheel_event(w->angleDelta().y(), g.x(), g.y());
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

QtFrontEnd::QtFrontEnd() {
  window_ = new MainWindow();
  toolbar_ = window_->addToolBar("Tools");
  toolbar_->setMovable(false);
  window_->statusBar();
  window_->close_refused = [this] { bring_dialog_forward(); };
  window_->installEventFilter(this);
  // The window Qt makes the active child (a click, Ctrl+Tab, the program's
  // own focus) is the active unit, which the wheel and Select rectangle act on.
  connect(window_->mdi(), &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
    if (sub == nullptr) return;
    if (sub == run_log_window_object_) {
      user_activate_unit(0);
      return;
    }
    for (const auto& [unit, s] : units_)
      if (s == sub) user_activate_unit(unit);
  });
}

QtFrontEnd::~QtFrontEnd() { delete window_; }

bool QtFrontEnd::on_gui_thread() const { return QThread::currentThread() == thread(); }

void QtFrontEnd::post(std::function<void()> fn) {
  QMetaObject::invokeMethod(this, [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
}

void QtFrontEnd::process_events(int max_ms) { QCoreApplication::processEvents(QEventLoop::AllEvents, max_ms); }

namespace {
// A message box that Escape and the close box answer only where an answer
// means "not now": Cancel, or the single button of a box that has one. A
// Yes/No question is answered by Yes or No alone (Qt would take No as its
// Escape button).
class QuestionBox : public QMessageBox {
 public:
  QuestionBox(bool escapable, QWidget* parent) : QMessageBox(parent), escapable_(escapable) {}

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (!escapable_ && e->matches(QKeySequence::Cancel)) {
      e->accept();
      return;
    }
    QMessageBox::keyPressEvent(e);
  }
  void closeEvent(QCloseEvent* e) override {
    if (!escapable_) {
      e->ignore();
      return;
    }
    QMessageBox::closeEvent(e);
  }

 private:
  bool escapable_;
};
}  // namespace

std::unique_ptr<QMessageBox> make_message_box(const MessageBoxRequest& r, QWidget* parent) {
  std::unique_ptr<QMessageBox> box = std::make_unique<QuestionBox>((r.flags & 0xF) != mb_yes_no, parent);
  box->setWindowTitle(to_q(r.caption));
  box->setText(to_q(r.text));
  switch (r.flags & 0xF0) {
    case mb_icon_error: box->setIcon(QMessageBox::Critical); break;
    case mb_icon_question: box->setIcon(QMessageBox::Question); break;
    case mb_icon_warning: box->setIcon(QMessageBox::Warning); break;
    case mb_icon_information: box->setIcon(QMessageBox::Information); break;
    default: break;
  }
  switch (r.flags & 0xF) {
    case mb_yes_no: box->setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case mb_yes_no_cancel:
      box->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      box->setEscapeButton(QMessageBox::Cancel);
      break;
    case mb_ok_cancel: box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    default: box->setStandardButtons(QMessageBox::Ok); break;
  }
  // A short text makes a narrow box, whose title bar would then cut its
  // caption: the box is made wide enough for the caption as well.
  if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
    grid->addItem(new QSpacerItem(caption_width(r.caption), 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
  return box;
}

QRect title_bar_part(const QMdiSubWindow* sub, QStyle::SubControl part) {
  QStyleOptionTitleBar o;
  o.initFrom(sub);
  o.rect = QRect(0, 0, sub->width(), sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub));
  o.text = sub->windowTitle();
  o.icon = sub->windowIcon();
  o.titleBarFlags = sub->windowFlags();
  o.titleBarState = sub->windowState();
  o.subControls = QStyle::SC_All;
  return sub->style()->subControlRect(QStyle::CC_TitleBar, &o, part, sub);
}

namespace {
// The width of the part of a window's title bar that holds the title (its
// buttons and icon take the rest).
int title_label_width(const QMdiSubWindow* sub) { return title_bar_part(sub, QStyle::SC_TitleBarLabel).width(); }

// Shows a unit's title and makes its window wide enough for all of it.
// The program writes numbers in fixed-width fields; in the title bar's
// proportional font their runs of blanks would only push the end of the
// title out of view, so each run shows as one blank. The style draws the
// title in bold.
void show_unit_title(QMdiSubWindow* sub, int unit) {
  const QString title = to_q(unit_title(unit)).simplified();
  sub->setWindowTitle(title);
  auto* w = static_cast<UnitWidget*>(sub->widget());
  w->set_least_width(0);
  sub->adjustSize();
  QFont bold = sub->font();
  bold.setBold(true);
  const int needed = QFontMetrics(bold).horizontalAdvance(title) + 8;
  const int room = title_label_width(sub);
  if (room < needed) {
    w->set_least_width(w->width() + needed - room);
    sub->adjustSize();
  }
}
}  // namespace

int caption_width(const std::string& caption) {
  QFont bold = QApplication::font();
  bold.setBold(true);
  return QFontMetrics(bold).horizontalAdvance(to_q(caption)) + title_bar_allowance;
}

int QtFrontEnd::message_box(const MessageBoxRequest& r) {
  std::unique_ptr<QMessageBox> box = make_message_box(r, question_parent());
  const int b = box->exec();
  box.reset();
  after_question();
  switch (b) {
    case QMessageBox::Yes: return answer_yes;
    case QMessageBox::No: return answer_no;
    case QMessageBox::Cancel: return answer_cancel;
    default: return answer_ok;
  }
}

FileDialogAnswer QtFrontEnd::file_dialog(const FileDialogRequest& r) {
  QStringList filters;
  for (auto& f : r.filters) {
    QString pats = to_q(f.patterns);
    pats.replace(';', ' ');
    filters << to_q(f.label) + " (" + pats + ")";
  }
  QFileDialog dlg(question_parent(), to_q(r.title), to_q(r.initial_path));
  dlg.setNameFilters(filters);
  if (r.filter_index >= 1 && r.filter_index <= filters.size()) dlg.selectNameFilter(filters[r.filter_index - 1]);
  dlg.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dlg.setFileMode(r.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!r.default_extension.empty()) dlg.setDefaultSuffix(to_q(r.default_extension));
  FileDialogAnswer a;
  const bool accepted = dlg.exec() == QDialog::Accepted;
  dlg.hide();
  after_question();
  if (!accepted || dlg.selectedFiles().isEmpty()) return a;
  a.ok = true;
  a.path = from_q(dlg.selectedFiles().front());
  a.filter_index = int(filters.indexOf(dlg.selectedNameFilter())) + 1;
  return a;
}

bool QtFrontEnd::choose_colour(uint32_t& colour_bgr, std::array<uint32_t, 16>& custom) {
  for (int i = 0; i < 16; ++i) QColorDialog::setCustomColor(i, from_bgr(custom[size_t(i)]));
  QColor c = QColorDialog::getColor(from_bgr(colour_bgr), question_parent());
  after_question();
  for (int i = 0; i < 16; ++i) custom[size_t(i)] = to_bgr(QColorDialog::customColor(i));
  if (!c.isValid()) return false;
  colour_bgr = to_bgr(c);
  return true;
}

QPoint QtFrontEnd::dialog_position(const Dialog& dialog) const {
  int x = 0, y = 0;
  if (dialog.placement(x, y)) return QPoint(x, y);
  // Without a hint, a dialog opens at the top left of the windows' area,
  // over the run log, and leaves the plot windows on its right in view;
  // one opened from another dialog stands a little below and right of it.
  int open = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != window_ && w->isVisible() && qobject_cast<QDialog*>(w)) ++open;
  return window_->mdi()->viewport()->mapToGlobal(QPoint(0, 0)) + QPoint(24, 24) * open;
}

int QtFrontEnd::run_modal(Dialog& dialog) {
  // A dialog opened from another is that one's own dialog, so that the
  // window system keeps it over it whatever the user clicks; the first
  // belongs to the frame.
  QWidget* opener = running_.empty() ? static_cast<QWidget*>(window_) : running_.back();
  QtDialog q(dialog, opener);
  q.move(dialog_position(dialog));
  q.place();
  q.announce_when_shown([this] { bring_dialog_forward(); });
  // The dialog runs in a loop of its own. An exclusive one blocks every
  // other window, as a message box does. Any other leaves the numbered
  // windows, the wheel and the run log to the user: the menus, the
  // toolbar and the frame's close box wait, and so does the dialog it was
  // opened from (front_end.h). One opened (by a worker) while an exclusive
  // dialog or a question is up must block like them, or it would be
  // blocked behind them and could never be answered.
  const bool over_modal = QApplication::activeModalWidget() != nullptr;
  q.setWindowModality(dialog.exclusive() || over_modal ? Qt::ApplicationModal : Qt::NonModal);
  // The control of the dialog under it that has the keyboard: disabling
  // that dialog takes the focus away, and it comes back there (to one a
  // command greyed while it had it, once that is enabled again, and till
  // then to the one that has it).
  QPointer<QWidget> opener_keys, opener_focus;
  if (!running_.empty()) {
    auto* under = dynamic_cast<QtDialog*>(running_.back());
    opener_keys = under ? under->keys_owner() : running_.back()->focusWidget();
    opener_focus = running_.back()->focusWidget();
    running_.back()->setEnabled(false);
  }
  // Its opener's waiting passed on to it, as to every child: it takes
  // input itself.
  q.setEnabled(true);
  running_.push_back(&q);
  restored_under_dialog_ = false;
  q.installEventFilter(this);
  show_frame_reach();
  QEventLoop loop;
  connect(&q, &QDialog::finished, &loop, &QEventLoop::quit);
  q.show();
  // A window its opening made, shown clear of it now that it is up.
  for (const auto& [unit, sub] : units_)
    if (unit_placement_due(unit, sub->width(), sub->height())) place_unit(unit);
  if (dialog.is_running()) loop.exec();
  q.removeEventFilter(this);
  q.hide();
  running_.erase(std::remove(running_.begin(), running_.end(), &q), running_.end());
  restored_under_dialog_ = false;
  if (!running_.empty()) {
    // The dialog it was opened from takes input again, and the keys, on
    // the control that had them (Return then presses what had the focus),
    // while that control can still take them.
    QWidget* under = running_.back();
    under->setEnabled(true);
    const auto can_take_keys = [under](const QWidget* w) {
      return w && w->window() == under && w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus;
    };
    if (can_take_keys(opener_keys))
      opener_keys->setFocus(Qt::OtherFocusReason);
    else if (can_take_keys(opener_focus))
      opener_focus->setFocus(Qt::OtherFocusReason);
    if (auto* d = dynamic_cast<QtDialog*>(under)) d->give_keys_back();
    if (under->isVisible()) bring_dialog_forward();
  }
  show_frame_reach();
  return dialog.result();
}

void QtFrontEnd::show_frame_reach() {
  const bool reachable = running_.empty();
  // Each menu waits, not the menu bar: a window maximised in the windows'
  // area puts its restore, minimise and close buttons (and its window
  // menu) in the bar's corners, and those stay the window's own.
  for (QAction* menu : window_->menuBar()->actions()) menu->setEnabled(reachable);
  toolbar_->setEnabled(reachable);
}

void QtFrontEnd::bring_dialog_forward() {
  // A question or an exclusive dialog takes all input: it is the one.
  QWidget* d = QApplication::activeModalWidget();
  if (d == nullptr && !running_.empty()) d = running_.back();
  if (d == nullptr || !d->isVisible()) return;
  d->raise();
  d->activateWindow();
}

void QtFrontEnd::bring_dialog_forward_soon() {
  QMetaObject::invokeMethod(this, [this] { bring_dialog_forward(); }, Qt::QueuedConnection);
}

QWidget* QtFrontEnd::question_parent() const {
  if (!running_.empty() && running_.back()->isVisible()) return running_.back();
  return window_;
}

void QtFrontEnd::after_question() {
  if (running_.empty()) return;
  // The keys back on the control that had them, as after a dialog opened
  // over it: also one a command greyed while the box was up, once it is
  // enabled again.
  if (auto* d = dynamic_cast<QtDialog*>(running_.back())) d->give_keys_back();
  bring_dialog_forward();
}

void QtFrontEnd::show_modeless(Dialog& dialog) {
  auto* q = new QtDialog(dialog, window_);
  q->setAttribute(Qt::WA_DeleteOnClose);
  q->move(dialog_position(dialog));
  q->show();
  dialog.fire_ready_hook();
}

void QtFrontEnd::refresh_unit(int unit) {
  auto it = units_.find(unit);
  if (it == units_.end()) return;
  QMdiSubWindow* sub = it->second;
  auto* w = static_cast<UnitWidget*>(sub->widget());
  w->refresh();
  show_unit_title(sub, unit);
  // A new size, a place the program asked for or a way back from a place
  // clear of dialogs is placed again; a redraw moves nothing.
  if (unit_placement_due(unit, sub->width(), sub->height())) place_unit(unit);
}

void QtFrontEnd::place_unit(int unit) {
  auto it = units_.find(unit);
  if (it == units_.end()) return;
  QMdiSubWindow* sub = it->second;
  const PixelRect at{sub->x(), sub->y(), sub->width(), sub->height()};
  // Inside the windows' area, and, when the rule says so, clear of the
  // program's dialogs on the screen (a message box, centred and soon
  // gone, moves nothing) and of the other windows a dialog laid out. The
  // frame not yet shown has no area to keep to.
  PixelRect area{-(1 << 29), -(1 << 29), 1 << 30, 1 << 30};
  std::vector<PixelRect> keep_clear;
  if (window_->isVisible()) {
    area = units_area();
    keep_clear = dialog_rects();
    if (in_front_apart_ && std::find(in_front_.begin(), in_front_.end(), unit) != in_front_.end())
      for (int other : in_front_)
        if (auto f = units_.find(other); other != unit && f != units_.end() && f->second->isVisible()) {
          const QRect g = f->second->geometry();
          keep_clear.push_back({g.x(), g.y(), g.width(), g.height()});
        }
  }
  const PixelRect place = place_unit_window(unit, at, area, keep_clear);
  if (sub->pos() != QPoint(place.x, place.y)) sub->move(place.x, place.y);
  bring_unit_forward(unit);
}

void QtFrontEnd::bring_unit_forward(int unit) {
  auto it = units_.find(unit);
  if (it == units_.end()) return;
  it->second->raise();
  // The windows a dialog works with stay in front of one brought forward.
  if (std::find(in_front_.begin(), in_front_.end(), unit) == in_front_.end())
    for (int u : in_front_)
      if (auto f = units_.find(u); f != units_.end()) f->second->raise();
}

PixelRect QtFrontEnd::units_area() {
  const QWidget* area = window_->mdi()->viewport();
  return {0, 0, area->width(), area->height()};
}

std::vector<PixelRect> QtFrontEnd::dialog_rects() {
  std::vector<PixelRect> dialogs;
  const QWidget* area = window_->mdi()->viewport();
  for (QWidget* t : QApplication::topLevelWidgets()) {
    if (t == window_ || !t->isVisible() || !dynamic_cast<QtDialog*>(t)) continue;
    const QRect g = dialog_frame(t);
    const QPoint at = area->mapFromGlobal(g.topLeft());
    dialogs.push_back({at.x(), at.y(), g.width(), g.height()});
  }
  return dialogs;
}

void QtFrontEnd::unit_frame_extra(int& width, int& height) {
  // Measured on a window of a unit when one is open, else on a window
  // made for the purpose.
  for (auto& [unit, sub] : units_) {
    if (!sub->widget() || !sub->isVisible()) continue;
    width = sub->width() - sub->widget()->width();
    height = sub->height() - sub->widget()->height();
    return;
  }
  QMdiSubWindow probe;
  auto* inside = new QWidget();
  inside->setFixedSize(200, 100);
  probe.setWidget(inside);
  probe.setWindowTitle("probe");
  probe.adjustSize();
  width = probe.width() - 200;
  height = probe.height() - 100;
}

bool QtFrontEnd::unit_on_screen(int unit, PixelRect& frame, int& client_x, int& client_y) {
  auto it = units_.find(unit);
  if (it == units_.end() || !it->second->isVisible() || !it->second->widget()) return false;
  const QMdiSubWindow* sub = it->second;
  const QPoint at = sub->mapToGlobal(QPoint(0, 0));
  frame = {at.x(), at.y(), sub->width(), sub->height()};
  const QPoint client = sub->widget()->mapToGlobal(QPoint(0, 0));
  client_x = client.x();
  client_y = client.y();
  return true;
}

void QtFrontEnd::units_in_front(const std::vector<int>& units, bool apart) {
  in_front_ = units;
  in_front_apart_ = apart;
  for (int u : in_front_)
    if (auto f = units_.find(u); f != units_.end()) f->second->raise();
}

void QtFrontEnd::unit_changed(int unit) {
  post([this, unit] { refresh_unit(unit); });
}

void QtFrontEnd::unit_opened(int unit) {
  post([this, unit] {
    if (!units_.count(unit)) {
      auto* sub = new QMdiSubWindow();
      sub->setWidget(new UnitWidget(unit));
      sub->setAttribute(Qt::WA_DeleteOnClose, false);
      sub->installEventFilter(this);
      window_->mdi()->addSubWindow(sub);
      units_[unit] = sub;
      auto* w = static_cast<UnitWidget*>(sub->widget());
      w->refresh();
      show_unit_title(sub, unit);
      sub->show();
      place_unit(unit);
    }
    refresh_unit(unit);
  });
}

void QtFrontEnd::unit_closed(int unit) {
  post([this, unit] {
    auto it = units_.find(unit);
    if (it == units_.end()) return;
    QMdiSubWindow* sub = it->second;
    units_.erase(it);
    sub->removeEventFilter(this);
    window_->mdi()->removeSubWindow(sub);
    delete sub;
  });
}

bool QtFrontEnd::eventFilter(QObject* watched, QEvent* event) {
  // The innermost dialog stays in front of those it was opened from, with
  // the keys: a click on one of them (which the window manager activates)
  // gives them back to it, and so does the frame restored from its icon
  // (when the window manager next activates the frame, or at once).
  if (!running_.empty() && event->type() == QEvent::WindowActivate) {
    if (watched != running_.back() && std::find(running_.begin(), running_.end(), watched) != running_.end())
      bring_dialog_forward_soon();
    if (watched == window_ && restored_under_dialog_) {
      restored_under_dialog_ = false;
      bring_dialog_forward_soon();
    }
  }
  if (watched == window_ && event->type() == QEvent::WindowStateChange) {
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    if (!running_.empty() && (change->oldState() & Qt::WindowMinimized) &&
        !(window_->windowState() & Qt::WindowMinimized)) {
      restored_under_dialog_ = true;
      bring_dialog_forward_soon();
    }
  }
  if (watched == window_) return QObject::eventFilter(watched, event);
  const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
  if (run_log_window_object_ && (watched == run_log_window_object_ || watched == run_log_viewport_)) {
    if (press) user_activate_unit(0);
    if (watched == run_log_window_object_ && event->type() == QEvent::Close) {
      // Its close box hides it: its lines go on arriving, and opening the
      // run log again (Windows > Auto-arrange) shows them all.
      event->ignore();
      run_log_window_->hide();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }
  for (auto& [unit, sub] : units_) {
    if (sub != watched) continue;
    // A press on the title bar or the border makes the window the active one.
    if (press) user_activate_unit(unit);
    if (event->type() == QEvent::Close) {
      // The close box closes the unit: its next opener makes it anew.
      event->ignore();
      const int u = unit;
      QMetaObject::invokeMethod(this, [u] { user_close_unit(u); }, Qt::QueuedConnection);
      return true;
    }
    // Where the user moves it (the front end's own moves, the area's first
    // place for a new window included, are told apart there).
    if (event->type() == QEvent::Move) note_unit_position(unit, sub->x(), sub->y());
    break;
  }
  return QObject::eventFilter(watched, event);
}

void QtFrontEnd::run_log_line(std::string_view text, uint32_t) {
  post([this, line = std::string(text)] {
    if (run_log_) run_log_->appendPlainText(to_q(line));
  });
}

void QtFrontEnd::run_log_extend(std::string_view added) {
  post([this, text = std::string(added)] {
    if (!run_log_) return;
    QTextCursor c = run_log_->textCursor();
    c.movePosition(QTextCursor::End);
    c.insertText(to_q(text));
  });
}

void QtFrontEnd::run_log_opened(const std::string& title, int x, int y, int w, int h) {
  run_on_gui([&] {
    if (!run_log_ || !run_log_window_) {
      // Made with every line written so far; a window its close box hid
      // is shown again with the lines written meanwhile.
      delete run_log_window_.data();
      run_log_ = new QPlainTextEdit();
      run_log_->setReadOnly(true);
      QFont f("Arial");
      f.setPixelSize(14);
      run_log_->setFont(f);
      run_log_window_ = window_->mdi()->addSubWindow(run_log_);
      run_log_window_->setAttribute(Qt::WA_DeleteOnClose, false);
      run_log_window_->installEventFilter(this);
      run_log_->viewport()->installEventFilter(this);
      run_log_window_object_ = run_log_window_.data();
      run_log_viewport_ = run_log_->viewport();
      for (auto& l : run_log_lines()) run_log_->appendPlainText(to_q(l));
    }
    run_log_window_->setWindowTitle(to_q(title));
    run_log_window_->setGeometry(x, y, w > 0 ? w : 480, h > 100 ? h : 400);
    run_log_window_->show();
  });
}

void QtFrontEnd::rebuild_menus() {
  QMenuBar* bar = window_->menuBar();
  bar->clear();
  for (auto& m : menu_bar()) {
    QMenu* menu = bar->addMenu(to_q(m.title));
    for (auto& it : m.items) {
      if (it.separator) {
        menu->addSeparator();
        continue;
      }
      QAction* a = menu->addAction(to_q(it.label));
      a->setEnabled(it.enabled);
      a->setCheckable(it.checked);
      a->setChecked(it.checked);
      auto action = it.action;
      if (action)
        connect(a, &QAction::triggered, this, [action] {
          if (frame_reachable()) action();
        });
    }
  }
  // Menus made while a dialog runs wait like the others.
  show_frame_reach();
}

void QtFrontEnd::menus_changed() {
  post([this] { rebuild_menus(); });
}

void QtFrontEnd::rebuild_toolbar() {
  toolbar_->clear();
  static const char* glyphs[] = {"Open", "Work", "Save", "Sel", "Copy", "Filt", "Chk",
                                 "Det",  "Sort", "G/M",  "View", "Pair", "Post", "Exp"};
  for (auto& b : toolbar()) {
    QString text = (b.image >= 0 && b.image < 14) ? glyphs[b.image] : QString::number(b.command_id);
    QAction* a = toolbar_->addAction(text);
    a->setToolTip(to_q(b.tooltip));
    a->setEnabled(b.enabled);
    a->setCheckable(b.check_button);
    a->setChecked(b.checked);
    int id = b.command_id;
    connect(a, &QAction::triggered, this, [id] { press_tool_button(id); });
    toolbar_->addSeparator();
  }
}

void QtFrontEnd::toolbar_changed() {
  post([this] { rebuild_toolbar(); });
}

void QtFrontEnd::frame_title_changed() {
  post([this] { window_->setWindowTitle(to_q(frame_title())); });
}

void QtFrontEnd::status_bar_visible(bool on) {
  post([this, on] { window_->statusBar()->setVisible(on); });
}

void QtFrontEnd::focus_unit(int unit) {
  post([this, unit] {
    auto it = units_.find(unit);
    if (it == units_.end()) return;
    window_->mdi()->setActiveSubWindow(it->second);
    // Brought to the front by its opener where it is: a call at the same
    // size moves nothing.
    bring_unit_forward(unit);
  });
}

void QtFrontEnd::client_size(int& width, int& height) {
  QSize s = window_->mdi()->size();
  width = s.width();
  height = s.height() + toolbar_->height();
}

bool QtFrontEnd::copy_image_to_clipboard(const Canvas& image) {
  QImage img = canvas_image(image);
  if (img.isNull()) return false;
  QApplication::clipboard()->setImage(img);
  return true;
}

bool QtFrontEnd::open_url(const std::string& url) { return QDesktopServices::openUrl(QUrl(to_q(url))); }

void QtFrontEnd::set_wait_cursor(bool on) {
  if (on && !wait_cursor_) QApplication::setOverrideCursor(Qt::WaitCursor);
  if (!on && wait_cursor_) QApplication::restoreOverrideCursor();
  wait_cursor_ = on;
}

bool QtFrontEnd::print_image(const Canvas& image, const std::string& title) {
  QImage img = canvas_image(image);
  if (img.isNull()) return false;
  QPrinter printer;
  printer.setDocName(to_q(title));
  QPrintDialog dlg(&printer, question_parent());
  const bool accepted = dlg.exec() == QDialog::Accepted;
  dlg.hide();
  after_question();
  if (!accepted) return false;
  QPainter p(&printer);
  QRect page = p.viewport();
  QSize size = img.size().scaled(page.size(), Qt::KeepAspectRatio);
  p.setViewport(page.x(), page.y(), size.width(), size.height());
  p.setWindow(img.rect());
  p.drawImage(0, 0, img);
  return true;
}

void QtFrontEnd::cascade_windows() { window_->mdi()->cascadeSubWindows(); }

void QtFrontEnd::beep(int, int) { QApplication::beep(); }

bool QtFrontEnd::start_system_monitor() {
  // The process monitors of the common desktops, started directly (no
  // shell) with no arguments.
  for (const char* program : {"gnome-system-monitor", "plasma-systemmonitor", "ksysguard", "mate-system-monitor",
                              "xfce4-taskmanager", "lxtask"})
    if (QProcess::startDetached(QString::fromLatin1(program), QStringList())) return true;
  return false;
}

void QtFrontEnd::quit(int code) {
  post([code] { QCoreApplication::exit(code); });
}

}  // namespace platform::qt
