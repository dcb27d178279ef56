/*
 * A modal dialog that lists the audio files a DiskScan finds on a worker thread, and lets the
 * operator sort, search, preview, delete and pick them; insertFromDisk then links the picked files
 * into the library. A 50 ms timer drives everything that crosses threads: it starts a scan when
 * m_stale is set, moves the gauge, and joins the worker once m_scanDone is published; between
 * scans it updates levels, slider and countdown from the preview player. m_master keeps the
 * scanned lines in scan order, the model shows a copy of it, and every change to m_master is shown
 * through refill.
 */
#include "recorder/import/tpreview.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QShowEvent>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace veltra::rec {

// The shown list: one row per line, its three fields as columns.
class PreviewLines : public QAbstractTableModel {
  public:
    using QAbstractTableModel::QAbstractTableModel;
    // The rows in shown order; selection, search and playLine index it by view row, so it must
    // only change through reset() for the view to follow.
    QStringList lines;

    void reset(QStringList l) {
        beginResetModel();
        lines = std::move(l);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(lines.size());
    }
    int columnCount(const QModelIndex& = {}) const override { return 3; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
        // Both roles return the same text, so a cut-off cell shows its whole value as a tooltip.
        const QString& line = lines.at(index.row());
        switch (index.column()) {
        case 0: // day/month/year
            // The line is cut at fixed offsets, so it must start with eight digits as year, month,
            // day; a line starting "12345678" shows 78/56/1234.
            return QStringLiteral("%1/%2/%3").arg(line.mid(6, 2), line.mid(4, 2), line.left(4));
        case 1:
            return line.mid(10, 8);
        default:
            return pathOfLine(line);
        }
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal) return {};
        if (role == Qt::DisplayRole)
            return section == 0   ? QStringLiteral("Date")
                   : section == 1 ? QStringLiteral("Time")
                                  : QStringLiteral("File name");
        // Column 1 has no tooltip because clicking it sorts nothing (see the sectionClicked
        // handler in build).
        if (role == Qt::ToolTipRole && section != 1)
            return section == 0 ? QStringLiteral("Sort by date") : QStringLiteral("Sort by directory");
        return {};
    }
};

namespace {

// The object name is how setControlsEnabled finds a button again, so it must match the names
// listed there.
QToolButton* button(QWidget* parent, const char* name, const QString& text, const QString& hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setAutoRaise(false);
    b->setMinimumHeight(28);
    return b;
}

} // namespace

// The default dialog scans the mounted volumes and hands the preview player no output backend.
Tpreview::Tpreview(QWidget* parent) : Tpreview(&ScanPlan::ofMountedVolumes, nullptr, parent) {}

Tpreview::Tpreview(std::function<ScanPlan()> plan, std::unique_ptr<audio::OutputBackend> output,
                   QWidget* parent)
    : QDialog(parent), m_plan(std::move(plan)),
      m_preview(std::make_unique<audio::PreviewPlayer>(std::move(output), 20, 4096)) {
    // Titled as every question of the recorder, so that the operator (and a reader of the screen) tells
    // the question from the browser behind it.
    ask = [this](const QString& q) {
        return QMessageBox::question(this, QStringLiteral("VELTRA"), q, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
    tell = [this](const QString& n) { QMessageBox::information(this, QStringLiteral("VELTRA"), n); };
    build();
    // The slider returns to the start only when playback stopped at or past the end and no drag is
    // under way; a stop earlier in the track leaves it where it was.
    connect(m_preview.get(), &audio::PreviewPlayer::stopped, this, [this] {
        if (!m_dragging && m_preview->isOpen() && m_preview->positionMs() >= m_preview->lengthMs())
            m_slider->setValue(0);
    });
}

// Cancelling and then joining before the members go keeps the worker, which uses m_scan and this,
// from outliving them.
Tpreview::~Tpreview() {
    if (m_scan) m_scan->cancel();
    if (m_worker.joinable()) m_worker.join();
}

void Tpreview::build() {
    setObjectName(QStringLiteral("Tpreview"));
    setWindowTitle(QStringLiteral("Hard disk/s contents"));
    setModal(true);
    resize(780, 540);

    auto* del = button(this, "SpeedButton1", QStringLiteral("Delete"),
                       QStringLiteral("Delete selected audio file/s"));
    auto* stop = button(this, "SpeedButton3", QStringLiteral("Stop"), QStringLiteral("Stop"));
    m_mon = button(this, "mon", QStringLiteral("Listen: off"), QStringLiteral("Listen selected audio track"));
    m_mof = button(this, "mof", QStringLiteral("Listen: on"), QStringLiteral("Quiet"));
    m_cycle = button(this, "cycle", QStringLiteral("Repeat: off"), QStringLiteral("Repeated play"));
    m_line = button(this, "line", QStringLiteral("Repeat: on"), QStringLiteral("Normal play"));
    m_skeim = new QLineEdit(this);
    m_skeim->setObjectName(QStringLiteral("skeim"));
    m_skeim->setToolTip(QStringLiteral("Type  text you want to search in List"));
    m_skeim->setPlaceholderText(QStringLiteral("Search text"));
    auto* find =
        button(this, "SpeedButton5", QStringLiteral("Search"), QStringLiteral("Press to start searching"));
    auto* cancel = button(this, "SpeedButton4", QStringLiteral("Cancel"), QStringLiteral("Exit"));
    auto* accept = button(this, "SpeedButton2", QStringLiteral("Insert selected"), QStringLiteral("Exit"));
    // Each on/off pair shares one place in the row: only one of mon and mof, and one of cycle and
    // line, is visible at a time, swapped by setListening and setRepeat.
    m_mof->hide();
    m_line->hide();

    auto* tools = new QHBoxLayout;
    for (QWidget* w :
         {static_cast<QWidget*>(del), static_cast<QWidget*>(stop), static_cast<QWidget*>(m_mon),
          static_cast<QWidget*>(m_mof), static_cast<QWidget*>(m_cycle), static_cast<QWidget*>(m_line)})
        tools->addWidget(w);
    tools->addSpacing(12);
    tools->addWidget(m_skeim, 1);
    tools->addWidget(find);
    tools->addSpacing(12);
    tools->addWidget(cancel);
    tools->addWidget(accept);

    m_model = new PreviewLines(this);
    m_list = new QTreeView(this);
    m_list->setObjectName(QStringLiteral("ListBox1"));
    m_list->setToolTip(QStringLiteral("Existing audio files"));
    m_list->setModel(m_model);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAlternatingRowColors(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->header()->setSectionsClickable(true);
    m_list->header()->setStretchLastSection(true);
    m_list->setColumnWidth(0, 90);
    m_list->setColumnWidth(1, 70);

    auto* scanPanel = new QWidget(this);
    auto* scanLayout = new QVBoxLayout(scanPanel);
    auto* wait = new QLabel(QStringLiteral("Please wait... Searching audio files!"), scanPanel);
    wait->setAlignment(Qt::AlignCenter);
    QFont big = wait->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    wait->setFont(big);
    m_gauge = new QProgressBar(scanPanel);
    // The gauge's range matches DiskScan::kProgressEnd, so the scan's progress() value fills it
    // directly.
    m_gauge->setRange(0, DiskScan::kProgressEnd);
    scanLayout->addStretch();
    scanLayout->addWidget(wait);
    scanLayout->addWidget(m_gauge);
    scanLayout->addStretch();

    m_stack = new QStackedWidget(this);
    // Page 0 is the list and page 1 the scan panel; startScan and finishScan switch between them
    // by these indices.
    m_stack->addWidget(m_list);
    m_stack->addWidget(scanPanel);

    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("position"));
    // The slider has 200 steps whatever the track's length; at step 50 on a 240000 ms track,
    // sliderMoved seeks to 60000 ms.
    m_slider->setRange(0, 200);
    m_slider->setToolTip(QStringLiteral("Slide to change audio track play position"));
    m_levelLeft = new QProgressBar(this);
    m_levelRight = new QProgressBar(this);
    for (QProgressBar* bar : {m_levelLeft, m_levelRight}) {
        bar->setRange(0, 100);
        bar->setTextVisible(false);
        bar->setMaximumHeight(8);
    }
    m_mm1 = new QLabel(QStringLiteral("00"), this);
    m_mm1->setObjectName(QStringLiteral("mm1"));
    m_mm1->setToolTip(QStringLiteral("Audio file countdown"));
    m_ss1 = new QLabel(QStringLiteral("00"), this);
    m_ss1->setObjectName(QStringLiteral("ss1"));
    m_ss1->setToolTip(QStringLiteral("Remain time"));
    QFont digits = m_mm1->font();
    digits.setFamily(QStringLiteral("DejaVu Sans Mono"));
    digits.setPointSizeF(digits.pointSizeF() * 1.5);
    digits.setBold(true);
    m_mm1->setFont(digits);
    m_ss1->setFont(digits);
    m_count = new QLabel(this);

    auto* levels = new QGridLayout;
    levels->setVerticalSpacing(2);
    levels->addWidget(new QLabel(QStringLiteral("L"), this), 0, 0);
    levels->addWidget(m_levelLeft, 0, 1);
    levels->addWidget(new QLabel(QStringLiteral("R"), this), 1, 0);
    levels->addWidget(m_levelRight, 1, 1);
    auto* player = new QHBoxLayout;
    player->addWidget(m_slider, 3);
    player->addLayout(levels, 1);
    player->addWidget(m_mm1);
    player->addWidget(new QLabel(QStringLiteral(":"), this));
    player->addWidget(m_ss1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(m_stack, 1);
    layout->addLayout(player);
    layout->addWidget(m_count);

    m_timer = new QTimer(this);
    m_timer->setInterval(50);
    connect(m_timer, &QTimer::timeout, this, &Tpreview::tick);

    connect(del, &QToolButton::clicked, this, &Tpreview::deleteSelected);
    connect(stop, &QToolButton::clicked, this, &Tpreview::stopPreview);
    connect(m_mon, &QToolButton::clicked, this, [this] { setListening(true); });
    connect(m_mof, &QToolButton::clicked, this, [this] { setListening(false); });
    connect(m_cycle, &QToolButton::clicked, this, [this] { setRepeat(true); });
    connect(m_line, &QToolButton::clicked, this, [this] { setRepeat(false); });
    connect(find, &QToolButton::clicked, this, [this] { search(m_skeim->text()); });
    connect(m_skeim, &QLineEdit::returnPressed, this, [this] { search(m_skeim->text()); });
    connect(cancel, &QToolButton::clicked, this, &QDialog::reject);
    connect(accept, &QToolButton::clicked, this, &QDialog::accept);
    connect(m_list, &QTreeView::doubleClicked, this, &QDialog::accept);
    connect(m_list, &QTreeView::clicked, this, &Tpreview::lineClicked);
    // Insert and Delete are enabled only while at least one row is selected; a model reset clears
    // the selection, so it disables both too.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, accept, del] {
        const int chosen = int(m_list->selectionModel()->selectedRows().size());
        accept->setEnabled(chosen > 0);
        del->setEnabled(chosen > 0);
        showCount();
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this, accept, del] {
        accept->setEnabled(false);
        del->setEnabled(false);
        showCount();
    });
    accept->setEnabled(false);
    del->setEnabled(false);
    // Section 0 sorts by date, section 2 brings back scan order, and section 1 does nothing.
    connect(m_list->header(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (section == 0)
            sortByDate();
        else if (section == 2)
            sortByScanOrder();
    });
    // While dragging, tick stops moving the slider and the stopped handler leaves it alone;
    // sliderMoved seeks as it goes, and release resumes play at the new position.
    connect(m_slider, &QSlider::sliderPressed, this, [this] { m_dragging = true; });
    connect(m_slider, &QSlider::sliderMoved, this, [this](int v) {
        if (m_preview->isOpen()) m_preview->setPositionMs(int64_t(v) * m_preview->lengthMs() / 200);
    });
    connect(m_slider, &QSlider::sliderReleased, this, [this] {
        m_dragging = false;
        if (m_preview->isOpen()) m_preview->play();
    });
}

// The tick runs only while the dialog is shown, so it restarts here and stops in hideEvent.
void Tpreview::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_gauge->setValue(0);
    m_timer->start();
}

// Hiding stops and closes the player, so no sound continues after the dialog is gone.
void Tpreview::hideEvent(QHideEvent* event) {
    stopPreview();
    m_preview->close();
    m_timer->stop();
    QDialog::hideEvent(event);
}

// Scanning takes precedence: while a scan runs only the gauge moves, and the finished worker is
// joined here on the GUI thread.
void Tpreview::tick() {
    if (m_stale && !scanning()) {
        m_stale = false;
        startScan();
        return;
    }
    if (scanning()) {
        m_gauge->setValue(m_scan->progress());
        // The acquire load pairs with the worker's release store, so finishScan sees every line
        // the scan wrote.
        if (m_scanDone.load(std::memory_order_acquire)) finishScan();
        return;
    }
    if (!m_preview->isOpen()) return;
    // Peaks arrive as 0 to 255 and are scaled to the bars' 0 to 100, so a peak of 128 shows as 50.
    m_levelLeft->setValue(m_preview->peakLeft() * 100 / 255);
    m_levelRight->setValue(m_preview->peakRight() * 100 / 255);
    const int64_t length = m_preview->lengthMs(), position = m_preview->positionMs();
    if (!m_dragging && length > 0) m_slider->setValue(int(position * 200 / length));
    // The countdown is whole seconds left, split into two-digit minutes and seconds; 125400 ms
    // left shows 02:05.
    const int64_t remain = std::max<int64_t>(0, length - position) / 1000;
    m_mm1->setText(QStringLiteral("%1").arg(remain / 60, 2, 10, QLatin1Char('0')));
    m_ss1->setText(QStringLiteral("%1").arg(remain % 60, 2, 10, QLatin1Char('0')));
}

// m_worker must already have been joined (finishScan does it), because assigning a new thread to a
// joinable std::thread terminates the program.
void Tpreview::startScan() {
    stopPreview();
    m_preview->close();
    m_model->reset({});
    m_stack->setCurrentIndex(1);
    m_gauge->setValue(0);
    m_count->clear();
    // The controls that would touch the list or the player stay disabled until finishScan.
    setControlsEnabled(false);
    m_scan = std::make_unique<DiskScan>(m_plan());
    // Cleared before the thread starts, so a true left over from the previous scan cannot end this
    // one at once.
    m_scanDone.store(false, std::memory_order_relaxed);
    m_worker = std::thread([this] {
        m_scan->scan();
        m_scanDone.store(true, std::memory_order_release);
    });
}

void Tpreview::finishScan() {
    m_worker.join();
    // The lines are taken only after the join, so the worker no longer touches m_scan when it is
    // reset.
    m_master = m_scan->takeLines();
    m_scan.reset();
    refill();
    m_stack->setCurrentIndex(0);
    setControlsEnabled(true);
}

// Delete, Insert and Cancel are not listed: Cancel stays usable during a scan, and the other two
// follow the selection.
void Tpreview::setControlsEnabled(bool on) {
    for (const char* name :
         {"SpeedButton3", "mon", "mof", "cycle", "line", "skeim", "SpeedButton5", "position"})
        if (QWidget* w = findChild<QWidget*>(QLatin1String(name))) w->setEnabled(on);
}

// Sorting a copy keeps m_master in scan order, so sortByScanOrder can always bring that order
// back.
void Tpreview::refill() {
    QStringList shown = m_master;
    if (m_sorted) shown.sort(); // by its text: date and time, oldest first
    m_model->reset(std::move(shown));
}

void Tpreview::showCount() {
    const qsizetype chosen = m_list->selectionModel()->selectedRows().size();
    QString text = QStringLiteral("%1 audio files").arg(m_model->lines.size());
    if (chosen > 0) text += QStringLiteral(", %1 selected").arg(chosen);
    m_count->setText(text);
}

void Tpreview::sortByDate() {
    m_sorted = true;
    refill();
}

void Tpreview::sortByScanOrder() {
    m_sorted = false;
    refill();
}

QStringList Tpreview::shownLines() const {
    return m_model->lines;
}

// Selected rows come back in the selection model's own order, so they are sorted to give the paths
// top to bottom.
QStringList Tpreview::selection() const {
    QModelIndexList rows = m_list->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList out;
    for (const QModelIndex& i : rows)
        out.append(pathOfLine(m_model->lines.at(i.row())));
    return out;
}

// Selects all three columns of each row and makes the last one current without changing the
// selection, so keyboard moves continue from there.
void Tpreview::selectLines(const QList<int>& rows) {
    QItemSelection s;
    for (int r : rows)
        s.select(m_model->index(r, 0), m_model->index(r, 2));
    m_list->selectionModel()->select(s, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (!rows.isEmpty())
        m_list->selectionModel()->setCurrentIndex(m_model->index(rows.last(), 0),
                                                  QItemSelectionModel::NoUpdate);
}

void Tpreview::stopPreview() {
    m_preview->stop();
    m_levelLeft->setValue(0);
    m_levelRight->setValue(0);
}

// Any click ends the current preview and rewinds the slider; only with listening on does the
// clicked line start playing.
void Tpreview::lineClicked(const QModelIndex& index) {
    stopPreview();
    m_preview->close();
    m_slider->setValue(0);
    if (m_listen && index.isValid()) playLine(index.row());
}

// Looping is set before opening, so the repeat choice applies to the new track; a failure to open
// or to start is told to the operator and gives false.
bool Tpreview::playLine(int row) {
    if (row < 0 || row >= m_model->lines.size()) return false;
    stopPreview();
    m_preview->setLooping(m_repeat);
    if (!m_preview->open(pathOfLine(m_model->lines.at(row))) || !m_preview->play()) {
        tell(QStringLiteral("The selected audio file cannot be played!"));
        return false;
    }
    return true;
}

void Tpreview::setListening(bool on) {
    m_listen = on;
    m_mon->setVisible(!on);
    m_mof->setVisible(on);
    if (!on) stopPreview();
}

void Tpreview::setRepeat(bool on) {
    m_repeat = on;
    m_cycle->setVisible(!on);
    m_line->setVisible(on);
    m_preview->setLooping(on);
}

void Tpreview::search(const QString& text) {
    // letters A to Z without regard to case, the whole line, date and time included
    auto upperAZ = [](QString t) {
        for (QChar& c : t)
            if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(char16_t(c.unicode() - 32));
        return t;
    };
    const QString upper = upperAZ(text);
    // Single selection while searching makes each hit replace the last one; extended selection is
    // restored after the closing message.
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    const QStringList& lines = m_model->lines;
    bool ended = false;
    for (int row = 0; row < lines.size() && !ended; ++row) {
        const QString line = upperAZ(lines[row]);
        for (qsizetype at = 0; at < line.size() && at + upper.size() <= line.size(); ++at) {
            if (QStringView(line).mid(at, upper.size()) != upper) continue;
            selectLines({row});
            m_list->scrollTo(m_model->index(row, 0));
            // Every match is offered in turn, a line matching twice is asked about twice, and
            // answering No ends the search on that line, playing it when listening is on.
            if (!ask(QStringLiteral("Continue searching?"))) {
                stopPreview();
                m_preview->close();
                m_slider->setValue(0);
                if (m_listen) playLine(row);
                ended = true;
                break;
            }
        }
    }
    tell(QStringLiteral("End of search!"));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void Tpreview::deleteSelected() {
    const QStringList files = selection();
    if (!ask(QStringLiteral("Are you sure?"))) return;
    // The current row is kept so that a nearby line can be selected afterwards, clamped to the
    // shorter list: row 9 with 5 lines left selects row 4.
    const int cursor = m_list->currentIndex().row();
    stopPreview();
    m_preview->close();
    QStringList failed;
    for (const QString& f : files)
        if (!QFile::remove(f) && QFile::exists(f)) failed.append(f);
    // The deleted files leave the lists; the rest of the disks has not changed, so no new scan is needed.
    QStringList kept;
    for (const QString& line : std::as_const(m_master))
        if (!files.contains(pathOfLine(line)) || failed.contains(pathOfLine(line))) kept.append(line);
    m_master = kept;
    refill();
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    if (!m_model->lines.isEmpty()) selectLines({std::clamp(cursor, 0, int(m_model->lines.size()) - 1)});
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (!failed.isEmpty())
        tell(QStringLiteral("These files could not be deleted:\n%1").arg(failed.join(QLatin1Char('\n'))));
}

// Gives nothing when the dialog is cancelled or nothing is selected; otherwise it links the chosen
// files into the library behind a progress panel and returns linkFiles' result.
std::optional<LinkResult> insertFromDisk(QWidget* parent, Tpreview& browser, LibraryDatabase& library,
                                         std::optional<LibraryRow> current, bool currentIsNew,
                                         const ImportContext& context,
                                         const std::function<void(const QString&)>& warn) {
    if (browser.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = browser.selection();
    if (files.isEmpty()) return std::nullopt;
    QProgressDialog panel(QStringLiteral("Please wait ... Updating in progress"), QString(), 0,
                          files.size() > 1 && currentIsNew ? int(files.size()) : 1, parent);
    panel.setWindowModality(Qt::WindowModal);
    panel.setMinimumDuration(0);
    panel.setCancelButton(nullptr);
    const LinkResult result =
        linkFiles(library, std::move(current), currentIsNew, files, context, [&](int done, int) {
            panel.setValue(done);
            // Events are processed so the panel repaints during linking, but user input is
            // excluded, so the operator cannot act on the windows meanwhile.
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    panel.close();
    if (result.stopped) {
        const QString text = QStringLiteral("There is a bad audio file!\n\n%1: %2")
                                 .arg(result.skipped.last().path, result.skipped.last().reason);
        // The warning names the last skipped file, and a given warn callback takes the place of
        // the message box.
        if (warn)
            warn(text);
        else
            QMessageBox::warning(parent, QStringLiteral("VELTRA"), text);
    }
    return result;
}

} // namespace veltra::rec
