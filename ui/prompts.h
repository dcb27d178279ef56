// The modal message boxes the programs' windows show, with their exact captions: a question with Yes and
// No, a plain message and a warning, each with OK. A program's own prompts add what only it asks; tests
// replace them with answers of their own.
//
// Thread: GUI thread.
#pragma once

#include <QString>

class QWidget;

namespace veltra::ui {

class Prompts {
  public:
    // `confirmTitle` is the caption of the question; the message and the warning say "VELTRA".
    explicit Prompts(QString confirmTitle = QStringLiteral("VELTRA"))
        : m_confirmTitle(std::move(confirmTitle)) {}
    virtual ~Prompts() = default;
    // A question with Yes and No (No the default); true for Yes.
    virtual bool confirm(QWidget* parent, const QString& text);
    // A plain message with OK.
    virtual void inform(QWidget* parent, const QString& text);
    // A warning with OK (errors of files, pictures and the library).
    virtual void warn(QWidget* parent, const QString& text);

  private:
    QString m_confirmTitle;
};

} // namespace veltra::ui
