/*
 * Runs a nine-page modal wizard that builds a commercials or music program. All pages are widgets
 * stacked on the same rectangle, and showPage shows one of them. piswClick moves m_page forward
 * and skips pages according to the radio choices, while m_step counts the clicks for the step
 * label. Next is held back on the kinds page while no kind is given and on the length page below
 * 15 minutes. WIZardClick shows the dialog, turns the fields into a WizardPlan, refuses too many
 * dates or times, asks for confirmation, and collects the rows. It then runs wizard::runWizard,
 * whose callbacks go through DialogObserver to the Context.
 */
#include "playout/window/wizard.h"

#include "common/library.h"
#include "playout/window/looks.h"
#include "playout/window/prompts.h"
#include "playout/wizard/wizardtexts.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace veltra::playout {

namespace {

// Every page sits to the right of the step label, which covers x 10 to 120.
constexpr QRect kPage(130, 10, 440, 260);

QLabel* label(QWidget* parent, const QString& text, int x, int y, int w = 420, int h = 20) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(x, y, w, h);
    return l;
}

QSpinBox* numberField(QWidget* parent, const char* name, int low, int high, int value, const QString& hint,
                      const QRect& geometry) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    // The range is set before the value; QSpinBox starts at 0 to 99, so setting 1950 first would
    // clamp it to 99.
    s->setRange(low, high);
    s->setValue(value);
    s->setToolTip(hint);
    s->setGeometry(geometry);
    return s;
}

QRadioButton* radio(QWidget* parent, const char* name, const QString& text, int y) {
    auto* r = new QRadioButton(text, parent);
    r->setObjectName(QString::fromLatin1(name));
    r->setGeometry(20, y, 410, 26);
    return r;
}

// The field order and separator of a short date format: day first or month first, and "/" or another.
struct DateForm {
    // yearFirst puts the year before day and month. For "yyyy-MM-dd", 'y' is at 0, 'M' at 5 and
    // 'd' at 8, so dayFirst is false, yearFirst is true and sep is "-". dmy(14, 5, 1999) then
    // gives "1999-5-14", with no zero padding whatever the format says.
    bool dayFirst = true, yearFirst = false;
    QString sep = QStringLiteral("/");
    QString dm(int d, int m) const {
        return dayFirst ? QStringLiteral("%1%2%3").arg(d).arg(sep).arg(m)
                        : QStringLiteral("%1%2%3").arg(m).arg(sep).arg(d);
    }
    QString dmy(int d, int m, int y) const {
        return yearFirst ? QStringLiteral("%1%2%3").arg(y).arg(sep, dm(d, m))
                         : dm(d, m) + sep + QString::number(y);
    }
};

DateForm dateForm(const QString& format) {
    DateForm f;
    // A letter missing from the format gives index -1; for example, with no 'd', d < m holds and
    // the day still comes first.
    const qsizetype d = format.indexOf(QLatin1Char('d')), m = format.indexOf(QLatin1Char('M')),
                    y = format.indexOf(QLatin1Char('y'));
    f.dayFirst = d < m;
    f.yearFirst = y >= 0 && y < d && y < m;
    // The separator is the format's first non-letter character; a format with none keeps "/".
    for (QChar c : format)
        if (!c.isLetter()) {
            f.sep = c;
            break;
        }
    return f;
}

// The dates page's help, its examples written in the installation's date form (with days before months
// and "/", exactly the program's text).
QString datesHelp(const QString& format) {
    // For "d/M/yyyy" the text reads "12/2,13,14/5/1999,15" translated as 12/2/1999, 13/2/1999,
    // 14/5/1999, 15/5/1999.
    const DateForm f = dateForm(format);
    return QStringLiteral("Add dates you want installed selected audio tracks (for example: \n"
                          "if you write %1,13,%2,15 will translated as %3,\n"
                          "%4, %5, %6 if current year is 1999).\n"
                          "If you live it blank then will be installed to the current date.")
        .arg(f.dm(12, 2), f.dmy(14, 5, 1999), f.dmy(12, 2, 1999), f.dmy(13, 2, 1999), f.dmy(14, 5, 1999),
             f.dmy(15, 5, 1999));
}

// Forwards each wizard callback to the matching Context function, skipping any that is unset;
// refusals are shown through Prompts::inform. It holds a reference to Twiz's own Context and
// exists only on the stack during WIZardClick's run, so the reference stays valid.
class DialogObserver : public wizard::WizardObserver {
  public:
    DialogObserver(const Twiz::Context& c, QWidget* parent) : m_c(c), m_parent(parent) {}
    void keepUndoCopy() override {
        if (m_c.keepUndoCopy) m_c.keepUndoCopy();
    }
    void refused(const QString& message16) override {
        if (m_c.prompts) m_c.prompts->inform(m_parent, message16);
    }
    void progress(int value, int maximum) override {
        if (m_c.progress) m_c.progress(value, maximum);
    }
    void pause(bool paused) override {
        if (m_c.pause) m_c.pause(paused);
    }
    void waitingForLock() override {
        if (m_c.waitingForLock) m_c.waitingForLock();
    }

  private:
    const Twiz::Context& m_c;
    QWidget* m_parent;
};

} // namespace

Twiz::Twiz(Context context, QWidget* parent) : QDialog(parent), m_context(std::move(context)) {
    setObjectName(QStringLiteral("Twiz"));
    setWindowTitle(QStringLiteral("Program Wizard"));
    setModal(true);
    setFixedSize(580, 330);
    setFont(uiFont(12));

    m_stepLabel = new QLabel(this);
    m_stepLabel->setObjectName(QStringLiteral("MMLabel1"));
    m_stepLabel->setGeometry(10, 10, 110, 260);
    m_stepLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_stepLabel->setFont(uiFont(20, true));
    m_stepLabel->setStyleSheet(QStringLiteral("background: #1f3f7a; color: white;"));

    // The nine pages share one geometry, so only visibility tells them apart.
    for (int i = 0; i < 9; ++i) {
        m_sel[size_t(i)] = new QWidget(this);
        m_sel[size_t(i)]->setObjectName(QStringLiteral("sel%1").arg(i + 1));
        m_sel[size_t(i)]->setGeometry(kPage);
    }
    // 1: the kind of program.
    auto* g1 = new QButtonGroup(this);
    m_radio[0] = radio(m_sel[0], "RadioButton1", QStringLiteral("Create Commercials program"), 60);
    m_radio[1] = radio(m_sel[0], "RadioButton2", QStringLiteral("Create Music program"), 100);
    g1->addButton(m_radio[0]);
    g1->addButton(m_radio[1]);
    // 2: the way of working.
    auto* g2 = new QButtonGroup(this);
    m_radio[2] = radio(m_sel[1], "RadioButton3",
                       QStringLiteral("Create program from audio library's selected tracks "), 60);
    m_radio[3] = radio(m_sel[1], "RadioButton4", QStringLiteral("Auto Music program creation"), 100);
    g2->addButton(m_radio[2]);
    g2->addButton(m_radio[3]);
    // Auto creation is the default way of working, so the marked-tracks route is taken only when
    // the operator chooses it.
    m_radio[3]->setChecked(true);
    // 3: the kinds.
    label(m_sel[2],
          QStringLiteral(
              "Choose at least one kind of music you want it to use in order\nMusic program's creation."),
          10, 0, 430, 40);
    // Boxes are 38 px apart and editable, so a kind not in the library can be typed. Every edit
    // re-checks whether Next may be enabled.
    for (int i = 0; i < wizard::kKindBoxes; ++i) {
        label(m_sel[2], QString::number(i + 1), 40, 50 + i * 38, 20, 26);
        auto* box = new QComboBox(m_sel[2]);
        box->setObjectName(QStringLiteral("eidos%1").arg(i + 1));
        box->setEditable(true);
        box->setToolTip(QStringLiteral("Choose Kind of music"));
        box->setGeometry(70, 50 + i * 38, 260, 28);
        connect(box, &QComboBox::editTextChanged, this, [this] { eidos1Change(); });
        m_eidos[size_t(i)] = box;
    }
    // 4: the years.
    const QString yearHint = QStringLiteral("Set audio track's recording date");
    label(m_sel[3], QStringLiteral("Select audio tracks from year"), 20, 70, 240);
    m_apoetos = numberField(m_sel[3], "apoetos", 1940, 2050, 1950, yearHint, QRect(270, 66, 90, 28));
    label(m_sel[3], QStringLiteral("to year"), 20, 120, 240);
    m_ewsetos = numberField(m_sel[3], "ewsetos", 1940, 2050, 2010, yearHint, QRect(270, 116, 90, 28));
    // 5: the beats.
    const QString beatsHint = QStringLiteral("Beats per minute");
    label(m_sel[4], QStringLiteral("Audio tracks will be selected will be from"), 20, 50);
    m_apobeats = numberField(m_sel[4], "apobeats", 0, 300, 0, beatsHint, QRect(20, 84, 80, 28));
    label(m_sel[4], QStringLiteral("beats"), 110, 88, 60);
    label(m_sel[4], QStringLiteral("to"), 180, 88, 30);
    m_ewsbeats = numberField(m_sel[4], "ewsbeats", 0, 300, 300, beatsHint, QRect(220, 84, 80, 28));
    label(m_sel[4], QStringLiteral("beats"), 310, 88, 60);
    // 6: the length.
    label(m_sel[5], QStringLiteral("Total length of audio tracks will be"), 20, 50);
    // With HH 0 and MM at its default of 15, the length page starts at the smallest length Next
    // accepts.
    m_HH = numberField(m_sel[5], "HH", 0, 24, 0, QStringLiteral("Time"), QRect(20, 84, 60, 28));
    label(m_sel[5], QStringLiteral("hour/s"), 88, 88, 60);
    label(m_sel[5], QStringLiteral("and"), 150, 88, 40);
    m_MM = numberField(m_sel[5], "MM", 0, 59, 15, QStringLiteral("Minutes"), QRect(195, 84, 60, 28));
    label(m_sel[5], QStringLiteral("minutes."), 263, 88, 80);
    connect(m_HH, &QSpinBox::valueChanged, this, [this] { HHChange(); });
    connect(m_MM, &QSpinBox::valueChanged, this, [this] { HHChange(); });
    // 7: the next rule.
    auto* g7 = new QButtonGroup(this);
    m_radio[4] = radio(m_sel[6], "RadioButton5", QStringLiteral("Random music raw"), 60);
    m_radio[5] = radio(m_sel[6], "RadioButton6", QStringLiteral("Sequential music raw"), 100);
    g7->addButton(m_radio[4]);
    g7->addButton(m_radio[5]);
    m_radio[4]->setChecked(true);
    // 8: the dates.
    const QString format =
        m_context.installation ? m_context.installation->shortDateFormat() : QStringLiteral("d/M/yyyy");
    auto* datesHelpLabel = label(m_sel[7], datesHelp(format), 0, 0, 440, 90);
    datesHelpLabel->setObjectName(QStringLiteral("datesHelp"));
    datesHelpLabel->setFont(uiFont(11));
    m_playDAYS = new QLineEdit(m_sel[7]);
    m_playDAYS->setObjectName(QStringLiteral("playDAYS"));
    m_playDAYS->setMaxLength(wizard::kMaxTextLength);
    m_playDAYS->setToolTip(QStringLiteral("Here you add dates you want to install selected audio tracks"));
    m_playDAYS->setGeometry(0, 100, 440, 28);
    // 9: the times and the quick-fill buttons.
    auto* timesHelp =
        label(m_sel[8],
              QStringLiteral("Add hours and minutes that selected audio tracks will be installed to the\n"
                             "previous step's dates (for example: if you write 10,11,12:30 translated as\n"
                             "10:00,11:00,12:30).\n"
                             "If you live it blank then will be installed to the current time."),
              0, 0, 440, 90);
    timesHelp->setFont(uiFont(11));
    m_playHOURS = new QLineEdit(m_sel[8]);
    m_playHOURS->setObjectName(QStringLiteral("playHOURS"));
    m_playHOURS->setMaxLength(wizard::kMaxTextLength);
    m_playHOURS->setToolTip(
        QStringLiteral("Here you add hours and minutes you want to install selected audio tracks"));
    m_playHOURS->setGeometry(0, 100, 440, 28);
    // Buttons go in rows of three, 148 px apart; for example, tag 4 lands in column 1, row 1, at x
    // 148, y 178.
    for (int tag = 0; tag < wizard::kQuickFillButtons; ++tag) {
        auto* b = new QPushButton(wizard::quickFillCaption(tag), m_sel[8]);
        b->setObjectName(QStringLiteral("SpeedButton4_%1").arg(tag));
        b->setProperty("tag", tag);
        b->setFont(uiFont(11));
        b->setGeometry(0 + (tag % 3) * 148, 140 + (tag / 3) * 38, 144, 32);
        connect(b, &QPushButton::clicked, this, [this, tag] { quickFill(tag); });
    }
    // Created after the quick-fill buttons, so this opaque panel lies over them. showPage hides it
    // only on page 9 for a commercials program, which is the only case where the buttons can be
    // clicked.
    m_cover = new QWidget(m_sel[8]);
    m_cover->setObjectName(QStringLiteral("Panel2"));
    m_cover->setGeometry(0, 136, 440, 120);
    m_cover->setAutoFillBackground(true);

    m_mpos = new QPushButton(wizard::message(11), this);
    m_mpos->setObjectName(QStringLiteral("mpos"));
    m_mpos->setGeometry(340, 285, 120, 32);
    m_mpos->setDefault(true);
    connect(m_mpos, &QPushButton::clicked, this, &Twiz::piswClick);
    m_akyro = new QPushButton(QStringLiteral("Cancel"), this);
    m_akyro->setObjectName(QStringLiteral("akyro"));
    m_akyro->setGeometry(470, 285, 100, 32);
    connect(m_akyro, &QPushButton::clicked, this, &Twiz::akyroClick);
    // Runs at construction and again on every show, so each opening starts from page 1.
    FormActivate();
}

void Twiz::showEvent(QShowEvent* event) {
    FormActivate();
    QDialog::showEvent(event);
}

void Twiz::FormActivate() {
    (m_context.shownKind == DayKind::Commercials ? m_radio[0] : m_radio[1])->setChecked(true);
    m_mpos->setText(wizard::message(11));
    m_mpos->setEnabled(true);
    m_page = m_step = 1;
    QStringList kinds;
    if (m_context.library) {
        try {
            kinds = m_context.library->kinds();
        } catch (const LibraryError&) {
            // The boxes stay empty; the operator may still type kinds.
        }
    }
    for (QComboBox* box : m_eidos) {
        const QString typed = box->currentText();
        // Blocking signals stops the refill from calling eidos1Change; the operator's typed text
        // is put back after the list is replaced.
        box->blockSignals(true);
        box->clear();
        box->addItems(kinds);
        box->setCurrentText(typed);
        box->blockSignals(false);
    }
    showPage();
}

bool Twiz::kindsEmpty() const {
    QString joined;
    for (const QComboBox* box : m_eidos)
        joined += box->currentText();
    // True when the joined text is empty or starts with a space. For example, "" and " Rock" give
    // " Rock", which counts as empty, while "" and "Jazz" give "Jazz", which does not.
    return (joined + QLatin1Char(' ')).startsWith(QLatin1Char(' '));
}

void Twiz::showPage() {
    for (int i = 0; i < 9; ++i)
        m_sel[size_t(i)]->setVisible(i + 1 == m_page);
    m_cover->setVisible(!(m_page == 9 && m_radio[0]->isChecked()));
    // The number is the step count, not the page; a commercials program goes through pages 1, 8
    // and 9 as steps 1, 2 and 3.
    m_stepLabel->setText(QStringLiteral("\nΒήμα\n\n%1").arg(m_step));
}

void Twiz::piswClick() {
    const int was = m_page;
    ++m_page;
    ++m_step;
    // Commercials skip straight from page 1 to the dates page. Marked tracks skip from page 2 to
    // the next-rule page, giving pages 1, 2, 7, 8 and 9. Auto creation visits all nine.
    if (was == 1 && m_radio[0]->isChecked()) m_page = 8;
    if (was == 2 && m_radio[2]->isChecked()) m_page = 7;
    // Clicking on page 9 finishes the dialog with Accepted, which WIZardClick's exec returns.
    if (m_page > 9) {
        accept();
        return;
    }
    m_mpos->setText(wizard::message(m_page == 9 ? 22 : 11));
    showPage();
    m_mpos->setEnabled(!(m_page == 3 && kindsEmpty()));
    // A length below 15 minutes left from an earlier opening holds Next Step back as a change would.
    if (m_page == 6) HHChange();
}

void Twiz::akyroClick() {
    reject();
}

void Twiz::eidos1Change() {
    if (m_page == 3) m_mpos->setEnabled(!kindsEmpty());
}

void Twiz::HHChange() {
    // Changes made while another page is showing are ignored; piswClick re-runs this check on
    // reaching page 6.
    if (m_page == 6) m_mpos->setEnabled(m_HH->value() != 0 || m_MM->value() >= 15);
}

void Twiz::quickFill(int tag) {
    // Replaces the whole times text rather than adding to it.
    m_playHOURS->setText(wizard::quickFillText(tag));
}

DayKind Twiz::chosenKind() const {
    return m_radio[0]->isChecked() ? DayKind::Commercials : DayKind::Music;
}

bool Twiz::chosenRandom() const {
    return m_radio[4]->isChecked();
}

wizard::WizardPlan Twiz::plan() const {
    wizard::WizardPlan p;
    // The clock is read once, so blank dates and blank times both fall back to the same moment.
    const QDateTime now = m_context.now();
    // Commercials take priority; otherwise auto creation is chosen by radio 4, and anything else
    // means marked tracks.
    p.mode = m_radio[0]->isChecked()   ? wizard::WizardMode::Commercials
             : m_radio[3]->isChecked() ? wizard::WizardMode::MusicAuto
                                       : wizard::WizardMode::MusicMarked;
    p.random = chosenRandom();
    const QString format =
        m_context.installation ? m_context.installation->shortDateFormat() : QStringLiteral("d/M/yyyy");
    p.dates = wizard::splitDATE(m_playDAYS->text(), now.date(), format);
    p.times = wizard::splitHOUR(m_playHOURS->text(), now.time());
    for (int i = 0; i < wizard::kKindBoxes; ++i)
        p.criteria.kinds[size_t(i)] = m_eidos[size_t(i)]->currentText();
    p.criteria.fromYear = m_apoetos->value();
    p.criteria.toYear = m_ewsetos->value();
    p.criteria.fromBeats = m_apobeats->value();
    p.criteria.toBeats = m_ewsbeats->value();
    p.criteria.hours = m_HH->value();
    p.criteria.minutes = m_MM->value();
    p.shownDate = m_context.shownDate;
    p.clockMs = now.toMSecsSinceEpoch();
    return p;
}

std::optional<wizard::WizardOutcome> Twiz::WIZardClick() {
    if (exec() != QDialog::Accepted) return std::nullopt;
    wizard::WizardPlan p = plan();
    const QString format =
        m_context.installation ? m_context.installation->shortDateFormat() : QStringLiteral("d/M/yyyy");
    // Nothing typed is ever dropped: more dates or times than the wizard takes are refused.
    int dates = 0, times = 0;
    // Splitting again with counters gives the number of entries typed, which is compared with the
    // limit before anything is written.
    wizard::splitDATE(m_playDAYS->text(), m_context.now().date(), format, &dates);
    wizard::splitHOUR(m_playHOURS->text(), m_context.now().time(), &times);
    if (dates > wizard::kMaxListEntries || times > wizard::kMaxListEntries) {
        if (m_context.prompts)
            m_context.prompts->warn(this, QStringLiteral("The wizard takes at most %1 dates and %1 times; %2 dates "
                                                         "and %3 times were given. Nothing was written.")
                                              .arg(wizard::kMaxListEntries)
                                              .arg(dates)
                                              .arg(times));
        return std::nullopt;
    }
    // Without a Prompts object the confirmation is skipped and the run goes ahead.
    if (m_context.prompts &&
        !m_context.prompts->confirm(this, wizard::confirmationText(p.dates, p.times, format)))
        return std::nullopt;
    // A missing installation or random source ends the call after confirmation, with no message.
    if (!m_context.installation || !m_context.random) return std::nullopt;
    if (p.mode == wizard::WizardMode::MusicAuto) {
        if (!m_context.library) return std::nullopt;
        try {
            // Auto creation takes every library row in the grid's order; other modes use the rows
            // the caller marked.
            p.rows = m_context.library->allRows(m_context.gridOrder);
        } catch (const LibraryError& e) {
            if (m_context.prompts) m_context.prompts->warn(this, QString::fromLocal8Bit(e.what()));
            return std::nullopt;
        }
    } else {
        p.rows = m_context.marked;
    }
    DialogObserver observer(m_context, this);
    wizard::WizardOutcome outcome =
        wizard::runWizard(*m_context.installation, p, *m_context.random, observer);
    // Problems are shown joined one per line, and the outcome is still returned to the caller.
    if (!outcome.problems.isEmpty() && m_context.prompts)
        m_context.prompts->warn(this, outcome.problems.join(QLatin1Char('\n')));
    return outcome;
}

} // namespace veltra::playout
