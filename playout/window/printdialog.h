// The print dialog TprintNOW ("Print") and the main window's Print Program step before it: the dates of
// the title ("From", "To"), the comment printed under the station logo, and the two title-bar buttons
// "Print and  Exit" and "Cancel Print & exit". The pages themselves are playout/print/'s.
//
// Created once at start-up: it loads the comment from logo.tmp then (failures ignored, as at every start)
// and keeps its dates, check boxes and comment between prints. With no printer installed it asks whether
// to save the pages as a PDF file, and where.
//
// Thread: GUI thread.
#pragma once

#include "common/installation.h"
#include "playout/print/programprint.h"
#include "playout/window/dialogframe.h"

#include <functional>

class QCheckBox;
class QDateEdit;
class QLabel;
class QTextEdit;

namespace veltra::playout {

// What printing asks of the operator, as message boxes and a file chooser. Tests replace it.
class PrintPrompts : public print::PrintQuestions {
  public:
    explicit PrintPrompts(QWidget* parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget* parent) { m_parent = parent; }
    QString pdfFileForNoPrinter(const QString& suggestedName) override;
    void error(const QString& text) override;
    void notice(const QString& text) override;

  private:
    QWidget* m_parent;
};

class TprintNOW final : public DialogFrame {
    Q_OBJECT
  public:
    // `logoPath` gives the station logo's path at the moment of printing (it may change in Settings).
    // `prompts` (nullptr for the message boxes) stays owned by the caller.
    TprintNOW(const Installation& installation, std::function<QString()> logoPath,
              print::PrintQuestions* prompts = nullptr, QWidget* parent = nullptr);

    // Print Program: the editor's list lines with the title and date lines into print.tmp, then the
    // dialog. Returns false (after telling why) when print.tmp cannot be written. `whole`: the whole
    // titles and names of the lines' tracks, printed where the lines hold cuts of them.
    bool PrintProgram(DayKind kind, const QDate& date, const QStringList& listLines,
                      const print::WholeTexts& whole = {});

    print::PrintOptions options() const; // the controls as they stand
    // What will be printed, as the dialog's head says it: the program's title with its date or dates and
    // the number of pages ("PROGRAM MUSIC (13/12/2026): 3 pages"); empty before Print Program.
    QString summary() const;
    const print::PrintOutcome& lastOutcome() const { return m_outcome; }

  public slots:
    void confirmClick() override; // SpeedButton1: print, then close
    void cancelClick() override;  // SpeedButton2: close without printing

  private:
    Installation m_installation;
    std::function<QString()> m_logoPath;
    PrintPrompts m_ownPrompts;
    print::PrintQuestions* m_prompts;
    print::PrintOutcome m_outcome;
    std::optional<QStringList> m_work; // print.tmp as written by the last Print Program
    print::WholeTexts m_whole;         // and the whole texts of its tracks
    QLabel* m_summary = nullptr;
    void showSummary();
    QCheckBox *m_from = nullptr, *m_to = nullptr, *m_comment = nullptr; // CheckBox2, CheckBox3, CheckBox1
    QDateEdit *m_fromDate = nullptr, *m_toDate = nullptr;               // DateTimePicker1, DateTimePicker2
    QTextEdit* m_richEdit = nullptr;                                    // RichEdit1
};

} // namespace veltra::playout
