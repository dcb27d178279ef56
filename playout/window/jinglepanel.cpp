/*
 * Builds the jingle panel's two pages and ties each control either to a field of the engine's
 * settings or to an engine call. loadSettings copies the settings into the controls with
 * `m_loading` set, and the change handlers that check that flag write only the operator's changes
 * back. refresh follows the engine the other way: it repaints the playing title red and moves the
 * pitch slider to the engine's pitch under a signal blocker. Requests that need more than the
 * engine (a title clicked, a producer chosen, the producers' lists) go out through the
 * std::function members, and each is skipped while unset.
 */
#include "playout/window/jinglepanel.h"

#include "playout/engine/engine.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>

namespace veltra::playout {

JinglePanel::JinglePanel(engine::Engine& engine, QWidget* parent) : QWidget(parent), m_engine(engine) {
    setObjectName(QStringLiteral("JinglePanel"));
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl2"));
    m_pages->setGeometry(0, 0, 189, 235);
    m_pages->setFont(uiFont(10));
    m_pages->setFocusPolicy(Qt::NoFocus);
    m_pages->addTab(listPage(), QStringLiteral("Jingles List"));
    m_pages->addTab(autoPage(), QStringLiteral("Auto Jingle Control Settings"));
    // Both page titles in the panel's width: the long one is shortened, its full text is its hint.
    m_pages->tabBar()->setElideMode(Qt::ElideRight);
    m_pages->tabBar()->setUsesScrollButtons(false);
    m_pages->tabBar()->setExpanding(true);
    m_pages->setTabToolTip(1, QStringLiteral("Auto Jingle Control Settings"));
    // Each title on a tab of its own: a frame round every tab (a style sheet that sets only the padding
    // leaves the tabs without one, and the first title then reads as cut at the panel's edge, with its
    // neighbour's edge as a stray bar after it), the page shown on white, the other a little lower on grey.
    m_pages->setStyleSheet(QStringLiteral(
        "QTabBar::tab { padding: 2px 5px; max-width: 84px; border: 1px solid #8a8a8a; border-bottom: none;"
        " border-top-left-radius: 3px; border-top-right-radius: 3px; margin-left: 1px; color: black;"
        " background: #d8d8d8; }"
        "QTabBar::tab:selected { background: white; }"
        "QTabBar::tab:!selected { margin-top: 2px; }"));
}

QWidget* JinglePanel::listPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet1"));
    m_DBGrid2 = new QComboBox(page);
    m_DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
    m_DBGrid2->setGeometry(0, 1, 150, 20);
    m_DBGrid2->setToolTip(QStringLiteral("Producer/Title"));
    auto* lists = toolButton(page, "SpeedButton13", QStringLiteral("..."),
                             QStringLiteral("Producer's Jingle Lists"), QRect(152, 1, 33, 20));
    connect(lists, &QToolButton::clicked, this, [this] {
        if (producersClick) producersClick();
    });
    // `activated` fires only for the operator's choice, so setProducers refilling the box does not
    // call producerChosen.
    connect(m_DBGrid2, &QComboBox::activated, this, [this](int i) {
        if (producerChosen) producerChosen(i);
    });
    // Ten rows 17 px apart from y 23, button and title field sharing each row: slot 9 sits at y
    // 176.
    for (int n = 0; n < 10; ++n) {
        const int y = 23 + n * 17;
        auto* b =
            toolButton(page, qPrintable(QStringLiteral("BuT%1").arg(n)), QString::number(n),
                       QStringLiteral("Play jingle %1 (numeric keypad %1)").arg(n), QRect(0, y, 22, 16));
        connect(b, &QToolButton::clicked, this, [this, n] { m_engine.keypadJingle(n); });
        auto* t = new QLineEdit(page);
        t->setObjectName(n == 0 ? QStringLiteral("edit10") : QStringLiteral("Edit%1").arg(n));
        t->setReadOnly(true);
        t->setGeometry(24, y, 138, 16);
        t->setFont(uiFont(10, true));
        t->setToolTip(QStringLiteral("Click to put the selected audio track of the library in this slot"));
        // The slot number is what eventFilter reads to know which title was pressed; the filter is
        // installed only on these ten fields.
        t->setProperty("slot", n);
        t->installEventFilter(this);
        m_titles[std::size_t(n)] = t;
    }
    m_MMSlider1 = new QSlider(Qt::Vertical, page);
    m_MMSlider1->setObjectName(QStringLiteral("MMSlider1"));
    m_MMSlider1->setRange(-50, 50);
    m_MMSlider1->setInvertedAppearance(false);
    m_MMSlider1->setToolTip(QStringLiteral("Jingle pitch"));
    m_MMSlider1->setGeometry(166, 24, 18, 140);
    // Every slider move goes straight to the engine; refresh moves the slider with its signals
    // blocked, so following the engine does not send the value back.
    connect(m_MMSlider1, &QSlider::valueChanged, this, [this](int v) { m_engine.setPitch(v); });
    auto* reset = toolButton(page, "SpeedButton11", QStringLiteral("0"),
                             QStringLiteral("Reset pitch (keypad *)"), QRect(164, 166, 22, 18));
    // The engine's pitch is reset first; refresh then brings the slider to it.
    connect(reset, &QToolButton::clicked, this, [this] {
        m_engine.setPitch(0);
        refresh();
    });
    auto* stop = toolButton(page, "STOPcd", QStringLiteral("STOP"),
                            QStringLiteral("Stop the jingle (keypad .)"), QRect(0, 194, 80, 18));
    connect(stop, &QToolButton::clicked, this, [this] { m_engine.STOPcdClick(); });
    return page;
}

QWidget* JinglePanel::autoPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet2"));
    // The handlers below capture a reference to the engine's settings, so the engine must outlive
    // the panel; those that check `m_loading` ignore the changes loadSettings makes.
    engine::PlayoutSettings& s = m_engine.settings;
    m_AllA = new QCheckBox(QStringLiteral("Automatic jingles"), page);
    m_AllA->setObjectName(QStringLiteral("AllA"));
    m_AllA->setGeometry(4, 2, 180, 20);
    connect(m_AllA, &QCheckBox::toggled, this, [this, &s](bool on) {
        if (!m_loading) s.AllA = on;
    });
    for (int n = 0; n < 6; ++n) {
        // Two columns of three: n / 3 picks the column and n % 3 the row, so CON5 (n = 4) sits at
        // x 96, y 48.
        const int x = 4 + (n / 3) * 92, y = 24 + (n % 3) * 24;
        auto* c = new QCheckBox(page);
        c->setObjectName(QStringLiteral("CON%1").arg(n + 1));
        c->setGeometry(x, y, 20, 22);
        c->setToolTip(QStringLiteral("Automatic jingle at this minute of every hour"));
        auto* m = new TwoDigitSpin(0, 59, page);
        m->setObjectName(QStringLiteral("SpE%1").arg(n + 1));
        m->setGeometry(x + 20, y, 52, 22);
        connect(c, &QCheckBox::toggled, this, [this, &s, n](bool on) {
            if (!m_loading) s.autoJingle[std::size_t(n)].enabled = on;
        });
        connect(m, &QSpinBox::valueChanged, this, [this, &s, n, m] {
            if (!m_loading) s.autoJingle[std::size_t(n)].minute = m->twoDigits();
        });
        m_CON[std::size_t(n)] = c;
        m_SpE[std::size_t(n)] = m;
    }
    auto* range = new QLabel(QStringLiteral("Jingles from / to"), page);
    range->setGeometry(4, 98, 110, 20);
    m_FROMtr = new QSpinBox(page);
    m_FROMtr->setObjectName(QStringLiteral("FROMtr"));
    // One step beyond each end of 0...9 is allowed so that stepping past an end reaches the
    // engine; the slot the engine keeps is then shown with the box's signals blocked, so the
    // correction is not taken as another change.
    m_FROMtr->setRange(-1, 10);
    m_FROMtr->setGeometry(4, 118, 44, 22);
    m_TOtr = new QSpinBox(page);
    m_TOtr->setObjectName(QStringLiteral("TOtr"));
    m_TOtr->setRange(-1, 10);
    m_TOtr->setGeometry(52, 118, 44, 22);
    // The range keeps 0 <= from <= to <= 9 by wrapping (the engine's rule).
    connect(m_FROMtr, &QSpinBox::valueChanged, this, [this](int v) {
        if (m_loading) return;
        m_engine.FROMtrChange(v);
        const QSignalBlocker b(m_FROMtr);
        m_FROMtr->setValue(m_engine.settings.fromSlot());
    });
    connect(m_TOtr, &QSpinBox::valueChanged, this, [this](int v) {
        if (m_loading) return;
        m_engine.TOtrChange(v);
        const QSignalBlocker b(m_TOtr);
        m_TOtr->setValue(m_engine.settings.toSlot());
    });
    m_order = switchPair(page, "RAND", QStringLiteral("RANDOM"),
                         QStringLiteral("Automatic jingles in random order (press for cyclic)"), "CYCL",
                         QStringLiteral("CYCLIC"),
                         QStringLiteral("Automatic jingles in cyclic order (press for random)"),
                         QRect(104, 118, 78, 22));
    // Both halves of the switch flip the same setting, whichever half is shown, and the pair is
    // redrawn from the new value; only a click reaches this, so no `m_loading` check is needed.
    for (QToolButton* b : {m_order.first, m_order.second})
        connect(b, &QToolButton::clicked, this, [this, &s] {
            s.RAND = !s.RAND;
            m_order.show(s.RAND);
        });
    auto* level = new QLabel(QStringLiteral("Level of Programs when jingle is playing"), page);
    level->setWordWrap(true);
    level->setGeometry(4, 144, 180, 30);
    m_CDfade = new QSlider(Qt::Horizontal, page);
    m_CDfade->setObjectName(QStringLiteral("CDfade"));
    m_CDfade->setRange(0, 255);
    m_CDfade->setGeometry(4, 176, 178, 20);
    connect(m_CDfade, &QSlider::valueChanged, this, [this, &s](int v) {
        if (!m_loading) s.CDfade = v;
    });
    return page;
}

void JinglePanel::loadSettings() {
    const engine::PlayoutSettings& s = m_engine.settings;
    // The flag stays set through every setter below so that no handler writes back a value it was
    // just given; FROMtr and TOtr would otherwise also call the engine's wrapping rule.
    m_loading = true;
    m_AllA->setChecked(s.AllA);
    for (std::size_t n = 0; n < 6; ++n) {
        m_CON[n]->setChecked(s.autoJingle[n].enabled);
        m_SpE[n]->setTwoDigits(s.autoJingle[n].minute);
    }
    m_FROMtr->setValue(s.fromSlot());
    m_TOtr->setValue(s.toSlot());
    m_order.show(s.RAND);
    m_CDfade->setValue(s.CDfade);
    // The page is only read from `jinglesTab`; no handler here writes the shown page back into the
    // settings, autoPageShown reports it instead.
    m_pages->setCurrentIndex(s.jinglesTab ? 1 : 0);
    m_loading = false;
}

void JinglePanel::setTitles(const std::array<QString, 10>& titles) {
    for (std::size_t n = 0; n < 10; ++n) {
        m_titles[n]->setText(titles[n]);
        // A title wider than its field shows its beginning (the field would scroll to its end).
        m_titles[n]->setCursorPosition(0);
    }
}

// Refilling the box emits no `activated`, so it chooses no producer; an index of -1 leaves none
// shown.
void JinglePanel::setProducers(const QStringList& titles, int current) {
    m_DBGrid2->clear();
    m_DBGrid2->addItems(titles);
    m_DBGrid2->setCurrentIndex(current);
}

void JinglePanel::refresh() {
    // The playing slot is the jingle key minus 96 while the engine shows a title red and the key
    // is at least 96: key 99 gives slot 3; otherwise -1, no red title.
    const int red = m_engine.jingleTitleRed() && m_engine.jingleKey() >= 96 ? m_engine.jingleKey() - 96 : -1;
    // Nothing is restyled while the playing slot stays the same; `m_red` starts at -2, a value
    // `red` never takes.
    if (red != m_red) {
        // Only the titles whose colour changes get a new style (the first time: all of them).
        for (int n = 0; n < 10; ++n)
            if (m_red == -2 || n == m_red || n == red)
                m_titles[std::size_t(n)]->setStyleSheet(
                    QStringLiteral("QLineEdit { background: %1; color: white; }")
                        .arg(winColour(n == red ? kMarkColour : kListColour).name()));
        m_red = red;
    }
    // The slider is moved only when it differs, and with its signals blocked, so setPitch is not
    // called back with the engine's own value.
    if (m_MMSlider1->value() != m_engine.pitch()) {
        const QSignalBlocker b(m_MMSlider1);
        m_MMSlider1->setValue(m_engine.pitch());
    }
}

bool JinglePanel::autoPageShown() const {
    return m_pages->currentIndex() == 1;
}

void JinglePanel::showAutoPage(bool on) {
    m_pages->setCurrentIndex(on ? 1 : 0);
}

bool JinglePanel::eventFilter(QObject* watched, QEvent* event) {
    // Only objects carrying the `slot` property act on a press; the base filter's answer is
    // returned, so the press still reaches the field.
    if (event->type() == QEvent::MouseButtonPress && titleClick) {
        const QVariant slot = watched->property("slot");
        if (slot.isValid()) titleClick(slot.toInt());
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace veltra::playout
