/*
 * Builds the console panel at fixed pixel positions: two program lists (MB and SB), a MIX button,
 * three switch pairs and a black strip of LED-style clock digits and lamps. Clicks are forwarded
 * to std::function members, each checked for being set before it is called; labels, which have no
 * click signal, report presses through eventFilter(). display() applies one ConsoleState per tick
 * and leaves unchanged widgets untouched. PlayList draws each line through RowDelegate as three
 * fixed-width columns, and Lamp is a round indicator that repaints only when switched.
 */
#include "playout/window/console.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace veltra::playout {

namespace {

// A row of MB or SB as the console draws it.
class RowDelegate final : public QStyledItemDelegate {
  public:
    RowDelegate(PlayList* list) : QStyledItemDelegate(list), m_list(list) {}
    // The background follows the list's marked state rather than the row's, so every unselected
    // row turns red together when the list is marked.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QRect r = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        p->fillRect(r, selected ? option.palette.highlight().color()
                                : winColour(m_list->marked() ? kMarkColour : kListColour));
        const QString text = index.data().toString();
        p->setPen(Qt::white);
        p->setFont(uiFont(11, true));
        // Each line is a fixed-width record: characters 0 to 27 are the title, 28 to 45 the artist
        // or customer, and 46 to 55 the kind. Each slice is trimmed and drawn in its own pixel
        // cell, at x 2 (134 wide), 140 (92 wide) and 235 (58 wide).
        const auto cell = [&](int from, int count, int x, int width) {
            p->drawText(QRect(r.left() + x, r.top(), width, 16), Qt::AlignLeft | Qt::AlignVCenter,
                        text.mid(from, count).trimmed());
        };
        cell(0, 28, 2, 134);
        cell(28, 18, 140, 92);
        cell(46, 10, 235, 58);
        p->setPen(winColour(kSilver));
        // The separators at 138 and 233 fall in the gaps between the cells, matching the column
        // headings placed by the Console constructor.
        p->drawLine(r.left() + 138, r.top(), r.left() + 138, r.top() + 15);
        p->drawLine(r.left() + 233, r.top(), r.left() + 233, r.top() + 15);
    }
    // The width matches the lists' 293-pixel geometry and the height the 16-pixel cells; with
    // uniform item sizes every row takes this hint.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {293, 16}; }

  private:
    PlayList* m_list;
};

QLabel* ledLabel(QWidget* parent, const char* name, int px, const QRect& r, const QString& colour) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(r);
    l->setFont(uiFont(px, true));
    // A transparent background lets the strip's black show through the digits.
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QString two(int v) {
    // Pads to at least two digits: 7 gives "07". Wider values are not cut, so 123 stays "123".
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

// The display follows the engine after every tick: a label is touched only when its text changes.
void setText(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

} // namespace

Lamp::Lamp(const QColor& colour, QWidget* parent) : QWidget(parent), m_colour(colour) {}

void Lamp::setOn(bool on) {
    // An unchanged state schedules no repaint, so calling this on every tick costs nothing.
    if (on == m_on) return;
    m_on = on;
    update();
}

void Lamp::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x60, 0x60, 0x60));
    p.setBrush(m_on ? m_colour : QColor(0x20, 0x20, 0x20));
    // The half-pixel inset keeps the antialiased outline inside the widget's rectangle.
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

PlayList::PlayList(const char* name, QWidget* parent) : QListWidget(parent) {
    setObjectName(QString::fromLatin1(name));
    setItemDelegate(new RowDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Applies the list's stylesheet at construction; setMarked() lets this first call through
    // because the stylesheet is still empty.
    setMarked(false);
}

void PlayList::setLines(const QStringList& lines) {
    // An unchanged list is left as it is, keeping its selection and items. A changed list keeps
    // the current row by index only while it is still in range: row 5 with three new lines leaves
    // no current row.
    if (lines == m_lines) return;
    m_lines = lines;
    const int keep = currentRow();
    clear();
    addItems(lines);
    if (keep >= 0 && keep < count()) setCurrentRow(keep);
}

void PlayList::setSelectedRow(int row) {
    // Asking for the row already current does nothing, so a tick does not scroll the list back. A
    // row past the end is ignored and the previous selection stays.
    if (row == currentRow() || row >= count()) return;
    if (row < 0) {
        clearSelection();
        setCurrentRow(-1);
        return;
    }
    setCurrentRow(row);
    scrollToItem(item(row));
}

void PlayList::setMarked(bool red) {
    // The empty-stylesheet test forces the first application whatever m_marked starts as; after
    // that, only a change of state restyles the list.
    if (red == m_marked && !styleSheet().isEmpty()) return;
    m_marked = red;
    setStyleSheet(QStringLiteral("QListWidget { background: %1; border: 1px solid gray; }")
                      .arg(winColour(red ? kMarkColour : kListColour).name()));
    viewport()->update();
}

Console::Console(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Panel5"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0, 30, 70));
    setPalette(pal);
    const auto heading = [this](const QString& text, const QRect& r) {
        auto* l = new QLabel(text, this);
        l->setGeometry(r);
        l->setFont(uiFont(11, true));
        l->setStyleSheet(QStringLiteral("color: white;"));
        return l;
    };
    m_Panel17 = heading(QStringLiteral("Music Program"), QRect(8, 4, 150, 20));
    m_Panel17->setObjectName(QStringLiteral("Panel17"));
    m_Panel17->setToolTip(QStringLiteral("Press for today's Music Program"));
    m_Panel17->setCursor(Qt::PointingHandCursor);
    // A QLabel has no click signal, so presses on the headings reach Panel17Click and Panel18Click
    // through eventFilter().
    m_Panel17->installEventFilter(this);
    m_Panel18 = heading(QStringLiteral("Commercials Program"), QRect(300, 4, 170, 20));
    m_Panel18->setObjectName(QStringLiteral("Panel18"));
    m_Panel18->setToolTip(QStringLiteral("Press for today's commercials program"));
    m_Panel18->setCursor(Qt::PointingHandCursor);
    m_Panel18->installEventFilter(this);
    // The column headings sit at the same offsets as the delegate's cells (+2, +140, +235), so
    // they line up over both lists.
    for (int x : {8, 300}) {
        heading(QStringLiteral("Title"), QRect(x + 2, 27, 130, 16));
        heading(x == 8 ? QStringLiteral("Artist") : QStringLiteral("Customer"), QRect(x + 140, 27, 90, 16));
        heading(QStringLiteral("Kind"), QRect(x + 235, 27, 58, 16));
    }
    auto* mix = toolButton(this, "SpeedButton7", QStringLiteral("MIX"),
                           QStringLiteral("Mix now with the next song F6"), QRect(170, 3, 60, 22));
    m_music = switchPair(this, "Moff", QStringLiteral("Music OFF"),
                         QStringLiteral("Music is disabled (press to enable) F8"), "Mon",
                         QStringLiteral("Music ON"), QStringLiteral("Music is enabled (press to disable) F8"),
                         QRect(232, 3, 66, 22));
    m_auto = switchPair(
        this, "MANUALplay", QStringLiteral("MANUAL"),
        QStringLiteral("Manual Commercials control (press for auto) F11"), "AUTOplay", QStringLiteral("AUTO"),
        QStringLiteral("Auto controlled commercials (press for manual) F11"), QRect(466, 3, 62, 22));
    m_spots = switchPair(
        this, "soff", QStringLiteral("Spots OFF"),
        QStringLiteral("Commercials are disabled (press to enable) F12"), "son", QStringLiteral("Spots ON"),
        QStringLiteral("Commercials are enabled (press to disable) F12"), QRect(530, 3, 66, 22));
    for (const SwitchPair& pair : {m_music, m_auto, m_spots}) {
        // In each pair the first button is the off or manual state and gets the warning look; the
        // second is the running state.
        setSwitchLook(pair.first, SwitchLook::Warning); // Moff, MANUALplay, soff
        setSwitchLook(pair.second, SwitchLook::Running);
    }
    m_MB = new PlayList("MB", this);
    m_MB->setGeometry(8, 44, 293, 125);
    m_SB = new PlayList("SB", this);
    m_SB->setGeometry(300, 44, 293, 125);

    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("MMPanel2"));
    strip->setGeometry(8, 170, 585, 57);
    strip->setStyleSheet(
        QStringLiteral("QWidget#MMPanel2 { background: black; border: 1px solid #404040; }"));
    const QString yellow = QStringLiteral("#ffd200");
    m_l1 = ledLabel(strip, "l1", 40, QRect(4, 2, 62, 53), yellow);
    m_l2 = ledLabel(strip, "l2", 40, QRect(80, 2, 62, 53), yellow);
    m_l1->setToolTip(QStringLiteral("Press to set Zone time"));
    m_l2->setToolTip(QStringLiteral("Press to set Zone time"));
    m_Shape1 = new QWidget(strip);
    m_Shape1->setObjectName(QStringLiteral("Shape1"));
    m_Shape1->setGeometry(69, 18, 8, 8);
    m_Shape2 = new QWidget(strip);
    m_Shape2->setObjectName(QStringLiteral("Shape2"));
    m_Shape2->setGeometry(69, 34, 8, 8);
    for (QWidget* dot : {m_Shape1, m_Shape2})
        dot->setStyleSheet(QStringLiteral("background: #ffd200; border-radius: 4px;"));
    m_l3 = ledLabel(strip, "l3", 20, QRect(144, 22, 36, 30), yellow);
    m_today = ledLabel(strip, "today", 17, QRect(186, 16, 140, 26), QStringLiteral("#40ff40"));
    // led() finds its parent by the object name MMPanel2, so it works only after the strip has
    // been created and named above.
    m_led = led("led", QStringLiteral("Sleep"), QRect(334, 4, 14, 14), QColor(0x30, 0xff, 0x30));
    m_rled = led("rled", QStringLiteral("Playing"), QRect(334, 21, 14, 14), QColor(0xff, 0x30, 0x30));
    m_yled =
        led("yled", QStringLiteral("Reset audio engine"), QRect(334, 38, 14, 14), QColor(0xff, 0xd2, 0x00));
    m_mm1 = ledLabel(strip, "mm1", 34, QRect(360, 4, 60, 49), QStringLiteral("#ff4040"));
    ledLabel(strip, "Label1", 11, QRect(420, 30, 36, 20), QStringLiteral("silver"))
        ->setText(QStringLiteral("MIN"));
    m_SS1 = ledLabel(strip, "SS1", 34, QRect(460, 4, 60, 49), QStringLiteral("#ff4040"));
    ledLabel(strip, "Label2", 11, QRect(520, 30, 36, 20), QStringLiteral("silver"))
        ->setText(QStringLiteral("SEC"));

    connect(mix, &QToolButton::clicked, this, [this] {
        if (SpeedButton7Click) SpeedButton7Click();
    });
    // Either button of a pair calls the same handler with no argument; which button is shown
    // follows the next display() call.
    for (QToolButton* b : {m_music.first, m_music.second})
        connect(b, &QToolButton::clicked, this, [this] {
            if (MoffClick) MoffClick();
        });
    for (QToolButton* b : {m_spots.first, m_spots.second})
        connect(b, &QToolButton::clicked, this, [this] {
            if (sonClick) sonClick();
        });
    for (QToolButton* b : {m_auto.first, m_auto.second})
        connect(b, &QToolButton::clicked, this, [this] {
            if (AUTOplayClick) AUTOplayClick();
        });
    connect(m_MB, &QListWidget::itemClicked, this, [this](QListWidgetItem* i) {
        // The handler gets the clicked row's index in its list.
        if (MBClick) MBClick(m_MB->row(i));
    });
    connect(m_SB, &QListWidget::itemClicked, this, [this](QListWidgetItem* i) {
        if (SBClick) SBClick(m_SB->row(i));
    });
    // The casts give the initializer list a single element type. These three labels report presses
    // through eventFilter().
    for (QWidget* w :
         {static_cast<QWidget*>(m_l1), static_cast<QWidget*>(m_l2), static_cast<QWidget*>(m_today)})
        w->installEventFilter(this);
}

Lamp* Console::led(const char* name, const QString& hint, const QRect& r, const QColor& colour) {
    // Lamps are placed on the strip, in its coordinates, not on the console.
    auto* l = new Lamp(colour, findChild<QWidget*>(QStringLiteral("MMPanel2")));
    l->setObjectName(QString::fromLatin1(name));
    l->setToolTip(hint);
    l->setGeometry(r);
    return l;
}

bool Console::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        // A press on either the hour or the minute digits goes to the same handler, l2Click.
        if ((watched == m_l1 || watched == m_l2) && l2Click) l2Click();
        if (watched == m_today && todayClick) todayClick();
        if (watched == m_Panel17 && Panel17Click) Panel17Click();
        if (watched == m_Panel18 && Panel18Click) Panel18Click();
    }
    // The press is passed on rather than consumed, so the watched widgets still get their normal
    // handling.
    return QWidget::eventFilter(watched, event);
}

void Console::display(const ConsoleState& s) {
    // The lines are set before the selection, so the selected row indexes the new list.
    m_MB->setLines(s.MB);
    m_SB->setLines(s.SB);
    m_MB->setSelectedRow(s.MBselected);
    m_SB->setSelectedRow(s.SBselected);
    // mark 3 marks MB and 4 marks SB; any other value leaves both lists unmarked.
    m_MB->setMarked(s.mark == 3);
    m_SB->setMarked(s.mark == 4);
    m_music.show(s.Moff);
    m_auto.show(s.MANUALplay);
    m_spots.show(s.soff);
    // Hour, minute and second go to l1, l2 and l3, and both colon dots show or hide together.
    setText(m_l1, two(s.hour));
    setText(m_l2, two(s.minute));
    setText(m_l3, two(s.second));
    m_Shape1->setVisible(s.colon);
    m_Shape2->setVisible(s.colon);
    setText(m_today, s.today);
    m_led->setOn(s.led);
    m_rled->setOn(s.rled);
    m_yled->setOn(s.yled);
    // mm1 and SS1 are the two red minute and second counters on the strip, labelled MIN and SEC.
    setText(m_mm1, two(s.mm1));
    setText(m_SS1, two(s.SS1));
}

} // namespace veltra::playout
