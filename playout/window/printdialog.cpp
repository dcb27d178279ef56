/*
 * Builds the Print dialog and the prompts it asks through. PrintPrompts turns print questions into
 * message boxes and a save-file chooser. TprintNOW lays out the From/To date rows, the comment box
 * and a head line summarising what will print. PrintProgram must run first: it writes print.tmp,
 * reads it back into m_work and opens the dialog modally, so summary() stays empty until then. Any
 * change to a box, date or comment rebuilds the pages to refresh the head, and confirmClick prints
 * with the controls as they stand.
 */
#include "playout/window/printdialog.h"

#include "common/recordfile.h"
#include "playout/window/looks.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTextEdit>

namespace veltra::playout {

QString PrintPrompts::pdfFileForNoPrinter(const QString& suggestedName) {
    // Any answer but Yes, closing the box included, returns an empty name without opening the file
    // chooser.
    if (QMessageBox::question(m_parent, QStringLiteral("Print"),
                              QStringLiteral("No printer is installed. Save the program as a PDF file?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
        return {};
    return QFileDialog::getSaveFileName(m_parent, QStringLiteral("Save the program as PDF"), suggestedName,
                                        QStringLiteral("PDF files (*.pdf)"));
}

void PrintPrompts::error(const QString& text) {
    QMessageBox::warning(m_parent, QStringLiteral("Print"), text);
}

void PrintPrompts::notice(const QString& text) {
    QMessageBox::information(m_parent, QStringLiteral("Print"), text);
}

TprintNOW::TprintNOW(const Installation& installation, std::function<QString()> logoPath,
                     print::PrintQuestions* prompts, QWidget* parent)
    : DialogFrame("printNOW", QStringLiteral("Print"), QSize(400, 300), parent), m_installation(installation),
      m_logoPath(std::move(logoPath)), m_ownPrompts(this), m_prompts(prompts ? prompts : &m_ownPrompts) {
    titleButtons("SpeedButton2", QStringLiteral("Cancel Print & exit"), "SpeedButton1",
                 QStringLiteral("Print and  Exit"));
    // The head: what will be printed.
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("summary"));
    m_summary->setGeometry(12, 2, width() - 80, 36);
    m_summary->setWordWrap(true);
    m_summary->setFont(uiFont(10, true));
    const QString format = m_installation.shortDateFormat();
    // Makes one check box and date picker pair at height y and writes the new widgets into the
    // given member pointers; both pickers start at today in the installation's short date format.
    auto dateRow = [&](const char* checkName, const QString& text, const char* pickerName,
                       const QString& hint, int y, QCheckBox*& check, QDateEdit*& picker) {
        check = new QCheckBox(text, this);
        check->setObjectName(QString::fromLatin1(checkName));
        check->setToolTip(QStringLiteral("If checked, the selected date will printed"));
        check->setGeometry(16, y, 80, 26);
        picker = new QDateEdit(QDate::currentDate(), this);
        picker->setObjectName(QString::fromLatin1(pickerName));
        picker->setDisplayFormat(format);
        picker->setCalendarPopup(true);
        picker->setToolTip(hint);
        picker->setGeometry(100, y, 150, 26);
    };
    dateRow("CheckBox2", QStringLiteral("From "), "DateTimePicker1",
            QStringLiteral("Date that the commercial program starts"), 40, m_from, m_fromDate);
    dateRow("CheckBox3", QStringLiteral("To"), "DateTimePicker2",
            QStringLiteral("Date that the commercial program ends"), 74, m_to, m_toDate);
    m_comment = new QCheckBox(QStringLiteral("Comment"), this);
    m_comment->setObjectName(QStringLiteral("CheckBox1"));
    m_comment->setToolTip(
        QStringLiteral("If checked, the following comment willl printed under the radio station logo"));
    m_comment->setGeometry(16, 112, 200, 26);
    m_richEdit = new QTextEdit(this);
    m_richEdit->setObjectName(QStringLiteral("RichEdit1"));
    m_richEdit->setAcceptRichText(false);
    m_richEdit->setToolTip(QStringLiteral("This text will be printed under the radio station logo"));
    m_richEdit->setFont(uiFont(13, true));
    m_richEdit->setStyleSheet(QStringLiteral("QTextEdit { color: white; background: #1f3f7a; }"));
    m_richEdit->setGeometry(16, 142, 368, 140);
    // The comment of the last print, from logo.tmp; any failure leaves it empty.
    if (const std::optional<QStringList> comment = print::loadComment(m_installation))
        m_richEdit->setPlainText(comment->join(QLatin1Char('\n')));
    // The dates of the title and the comment change the pages: the head follows them.
    for (QCheckBox* box : {m_from, m_to, m_comment})
        connect(box, &QCheckBox::toggled, this, &TprintNOW::showSummary);
    for (QDateEdit* picker : {m_fromDate, m_toDate})
        connect(picker, &QDateEdit::dateChanged, this, &TprintNOW::showSummary);
    connect(m_richEdit, &QTextEdit::textChanged, this, &TprintNOW::showSummary);
}

QString TprintNOW::summary() const {
    if (!m_work) return {};
    const QList<print::ProgramPage> pages =
        print::buildProgramPages(*m_work, options(), m_installation.shortDateFormat());
    // With no pages the first line of print.tmp gives the title; one page reads "…: 1 page", two
    // read "…: 2 pages".
    const QString title = pages.isEmpty() ? m_work->value(0) : pages.first().title;
    return QStringLiteral("%1: %2 %3")
        .arg(title.trimmed())
        .arg(pages.size())
        .arg(pages.size() == 1 ? QStringLiteral("page") : QStringLiteral("pages"));
}

void TprintNOW::showSummary() {
    m_summary->setText(summary());
}

print::PrintOptions TprintNOW::options() const {
    print::PrintOptions o;
    o.fromChecked = m_from->isChecked();
    o.from = m_fromDate->date();
    o.toChecked = m_to->isChecked();
    o.to = m_toDate->date();
    o.commentChecked = m_comment->isChecked();
    // Split on newlines, so an empty comment still gives one empty line.
    o.comment = m_richEdit->toPlainText().split(QLatin1Char('\n'));
    return o;
}

bool TprintNOW::PrintProgram(DayKind kind, const QDate& date, const QStringList& listLines,
                             const print::WholeTexts& whole) {
    try {
        // print.tmp must exist before the dialog opens, since summary() and printing both work
        // from it; on a write failure the error is shown through the prompts and the dialog is
        // never opened.
        print::writePrintTmp(m_installation, kind, date, listLines);
    } catch (const RecordFileError& e) {
        m_prompts->error(QString::fromLocal8Bit(e.what()));
        return false;
    }
    // Read back, not taken from listLines, so the head counts the pages of the file exactly as
    // written.
    m_work = print::readPrintTmp(m_installation);
    m_whole = whole;
    showSummary();
    // Blocks until the dialog closes; true is returned whether the operator printed or cancelled.
    exec();
    return true;
}

void TprintNOW::confirmClick() {
    // The logo path is asked for at the moment of printing, so a change made in Settings applies;
    // with no function the path is empty.
    m_outcome = print::printProgram(m_installation, options(), m_logoPath ? m_logoPath() : QString(),
                                    *m_prompts, {}, m_whole);
    // The outcome is kept for lastOutcome() whether pages came out or not.
    if (m_outcome.pages > 0) accept(); // after a failure the dialog stays, as it was
}

void TprintNOW::cancelClick() {
    reject(); // the dates, boxes and comment stay for the next print
}

} // namespace veltra::playout
