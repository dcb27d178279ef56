/*
 * Edits the streaming settings as a working copy, read from the settings file and a separate
 * password store each time the dialog opens. The chooser switches between streams: the shown
 * stream's controls are stored into the copy before the next one is loaded, and m_loading guards
 * the chooser's own changes. Passwords typed in this visit are held per stream in m_typed and
 * replace the stored ones only on Confirm. Confirm writes the settings file, then the passwords
 * when they changed, and passes the result to applied.
 */
#include "playout/window/streamingdialog.h"

#include "common/ini.h"
#include "playout/window/prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace veltra::playout {

namespace {

// The choices offered; each item carries its number as data, which load finds and store reads
// back.
constexpr int kBitrates[] = {32, 48, 64, 96, 112, 128, 160, 192, 256, 320};
constexpr int kRates[] = {22050, 32000, 44100, 48000};

QLabel* label(QWidget* parent, const QString& text, const QRect& r) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(r);
    return l;
}

QLineEdit* edit(QWidget* parent, const char* name, const QRect& r) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(r);
    return e;
}

} // namespace

TstreamSET::TstreamSET(QString iniPath, QString folder, Prompts& prompts, QWidget* parent)
    : DialogFrame("streamSET", QStringLiteral("Internet streaming"), QSize(470, 470), parent),
      m_iniPath(std::move(iniPath)), m_folder(std::move(folder)), m_prompts(prompts) {
    titleButtons("SpeedButton1", QStringLiteral("Cancel and Exit"), "SpeedButton2",
                 QStringLiteral("Confirm changes and exit"));

    label(this, QStringLiteral("Stream"), QRect(8, 34, 60, 24));
    m_chooser = new QComboBox(this);
    m_chooser->setObjectName(QStringLiteral("chooser"));
    m_chooser->setGeometry(70, 34, 130, 24);
    m_add = new QPushButton(QStringLiteral("Add stream"), this);
    m_add->setObjectName(QStringLiteral("add"));
    m_add->setGeometry(210, 34, 120, 24);
    m_remove = new QPushButton(QStringLiteral("Remove"), this);
    m_remove->setObjectName(QStringLiteral("remove"));
    m_remove->setGeometry(338, 34, 124, 24);
    connect(m_add, &QPushButton::clicked, this, &TstreamSET::addClick);
    connect(m_remove, &QPushButton::clicked, this, &TstreamSET::removeClick);
    // Switching streams stores the fields of the one shown first, so its edits survive the switch;
    // changes made under m_loading are ignored.
    connect(m_chooser, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_loading) return;
        store();
        load(index);
    });

    // One container for every per-stream field, disabled when there is no stream to edit.
    m_fields = new QWidget(this);
    m_fields->setGeometry(0, 64, 470, 310);
    auto* server = new QGroupBox(QStringLiteral("Server"), m_fields);
    server->setGeometry(8, 0, 454, 120);
    m_enabled = new QCheckBox(QStringLiteral("Send this stream"), server);
    m_enabled->setObjectName(QStringLiteral("enabled"));
    m_enabled->setGeometry(8, 20, 200, 22);
    label(server, QStringLiteral("Server"), QRect(8, 46, 60, 22));
    m_server = edit(server, "server", QRect(70, 46, 250, 22));
    label(server, QStringLiteral("Port"), QRect(330, 46, 36, 22));
    m_port = new QSpinBox(server);
    m_port->setObjectName(QStringLiteral("port"));
    m_port->setRange(1, 65535);
    m_port->setGeometry(368, 46, 78, 22);
    label(server, QStringLiteral("Mount"), QRect(8, 72, 60, 22));
    m_mount = edit(server, "mount", QRect(70, 72, 150, 22));
    label(server, QStringLiteral("User"), QRect(230, 72, 40, 22));
    m_user = edit(server, "user", QRect(272, 72, 174, 22));
    label(server, QStringLiteral("Password"), QRect(8, 96, 60, 22));
    m_password = edit(server, "password", QRect(70, 96, 376, 22));
    m_password->setEchoMode(QLineEdit::Password);

    auto* sound = new QGroupBox(QStringLiteral("Sound"), m_fields);
    sound->setGeometry(8, 124, 454, 52);
    label(sound, QStringLiteral("Format"), QRect(8, 22, 50, 22));
    m_format = new QComboBox(sound);
    m_format->setObjectName(QStringLiteral("format"));
    m_format->addItems({QStringLiteral("MP3"), QStringLiteral("Ogg Vorbis")});
    m_format->setGeometry(58, 22, 100, 22);
    // A format change may rename the mount; see formatChanged.
    connect(m_format, &QComboBox::currentIndexChanged, this, [this] { formatChanged(); });
    label(sound, QStringLiteral("Bitrate"), QRect(166, 22, 48, 22));
    m_bitrate = new QComboBox(sound);
    m_bitrate->setObjectName(QStringLiteral("bitrate"));
    for (int b : kBitrates)
        m_bitrate->addItem(QStringLiteral("%1 kbit/s").arg(b), b);
    m_bitrate->setGeometry(216, 22, 100, 22);
    label(sound, QStringLiteral("Rate"), QRect(324, 22, 34, 22));
    m_rate = new QComboBox(sound);
    m_rate->setObjectName(QStringLiteral("samplerate"));
    for (int r : kRates)
        m_rate->addItem(QStringLiteral("%1 Hz").arg(r), r);
    m_rate->setGeometry(358, 22, 88, 22);

    auto* listed = new QGroupBox(QStringLiteral("Listeners see"), m_fields);
    listed->setGeometry(8, 180, 454, 126);
    label(listed, QStringLiteral("Name"), QRect(8, 22, 80, 22));
    m_name = edit(listed, "name", QRect(90, 22, 356, 22));
    label(listed, QStringLiteral("Genre"), QRect(8, 48, 80, 22));
    m_genre = edit(listed, "genre", QRect(90, 48, 356, 22));
    label(listed, QStringLiteral("Description"), QRect(8, 74, 80, 22));
    m_description = edit(listed, "description", QRect(90, 74, 356, 22));
    m_public = new QCheckBox(QStringLiteral("List the stream in the server's public directory"), listed);
    m_public->setObjectName(QStringLiteral("public"));
    m_public->setGeometry(8, 100, 430, 22);

    m_breakTitles = new QCheckBox(
        QStringLiteral("Commercials and jingles show their own title (else the station's name)"), this);
    m_breakTitles->setObjectName(QStringLiteral("breaktitles"));
    m_breakTitles->setGeometry(8, 380, 454, 22);
    // Shows why the settings file or the passwords could not be read.
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("problem"));
    m_problem->setGeometry(8, 406, 454, 58);
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(QStringLiteral("color: #b00000"));
}

void TstreamSET::showEvent(QShowEvent* event) {
    // What the files hold now is what the dialog shows; nothing is written before Confirm.
    QString problem;
    // An unreadable settings file leaves an empty working copy, with its message in the problem
    // label.
    try {
        m_work = audio::readStreamingSettings(IniFile(m_iniPath));
    } catch (const IniError& e) {
        problem = QString::fromStdString(e.what());
        m_work = {};
    }
    QString passProblem;
    m_passwords = audio::readStreamPasswords(m_folder, &passProblem);
    m_passRefused = !passProblem.isEmpty();
    // A password problem replaces a settings problem in the label, so only one is shown.
    if (m_passRefused) problem = passProblem;
    m_problem->setText(problem);
    // One empty typed password per stream, since nothing has been typed yet in this visit.
    m_typed = QStringList();
    for (int i = 0; i < m_work.streams.size(); ++i)
        m_typed << QString();
    m_breakTitles->setChecked(m_work.breakTitles);
    fillChooser();
    // The first stream is shown; with no streams, none is shown and the fields are disabled.
    load(m_work.streams.isEmpty() ? -1 : 0);
    DialogFrame::showEvent(event);
}

void TstreamSET::fillChooser() {
    // Under m_loading, clearing and refilling the chooser neither stores nor loads a stream.
    m_loading = true;
    m_chooser->clear();
    for (int i = 0; i < m_work.streams.size(); ++i)
        m_chooser->addItem(QStringLiteral("Stream %1").arg(i + 1));
    m_loading = false;
    // Adding stops at kMaxStreams; removing needs a stream.
    m_add->setEnabled(m_work.streams.size() < audio::kMaxStreams);
    m_remove->setEnabled(!m_work.streams.isEmpty());
}

void TstreamSET::load(int index) {
    m_current = index;
    m_fields->setEnabled(index >= 0);
    // m_current is already the new index, so letting the chooser's handler run here would store
    // the old controls into the new stream.
    m_loading = true;
    m_chooser->setCurrentIndex(index);
    m_loading = false;
    const audio::StreamConfig c = index >= 0 ? m_work.streams[index] : audio::StreamConfig{};
    m_enabled->setChecked(c.enabled);
    m_server->setText(c.server);
    m_port->setValue(c.port);
    m_mount->setText(c.mount);
    m_user->setText(c.user);
    // The box shows only what was typed in this visit for this stream. A stored password is never
    // put back into it; the placeholder only says one exists.
    m_password->clear();
    const bool stored = index >= 0 && !m_passwords.value(index).isEmpty();
    m_password->setText(index >= 0 ? m_typed.value(index) : QString());
    m_password->setPlaceholderText(stored ? QStringLiteral("stored (type to replace)")
                                          : QStringLiteral("none yet"));
    m_format->setCurrentIndex(c.format == audio::StreamFormat::Ogg ? 1 : 0);
    const int b = m_bitrate->findData(c.bitrate);
    // A bitrate or rate not offered falls back to 128 kbit/s or 44100 Hz, so a stored bitrate of
    // 100 shows as 128.
    m_bitrate->setCurrentIndex(b >= 0 ? b : m_bitrate->findData(128));
    const int r = m_rate->findData(c.sampleRate);
    m_rate->setCurrentIndex(r >= 0 ? r : m_rate->findData(44100));
    m_name->setText(c.name);
    m_genre->setText(c.genre);
    m_description->setText(c.description);
    m_public->setChecked(c.isPublic);
}

void TstreamSET::store() {
    // There is nothing to store when no stream is shown, for example right after the list emptied.
    if (m_current < 0 || m_current >= m_work.streams.size()) return;
    audio::StreamConfig& c = m_work.streams[m_current];
    c.enabled = m_enabled->isChecked();
    c.server = m_server->text().trimmed();
    c.port = m_port->value();
    c.mount = m_mount->text().trimmed();
    // The mount always starts with a slash: "live" is stored as "/live", and an empty mount as
    // "/".
    if (!c.mount.startsWith(u'/')) c.mount.prepend(u'/');
    c.user = m_user->text().trimmed();
    m_typed[m_current] = m_password->text();
    c.format = m_format->currentIndex() == 1 ? audio::StreamFormat::Ogg : audio::StreamFormat::Mp3;
    c.bitrate = m_bitrate->currentData().toInt();
    c.sampleRate = m_rate->currentData().toInt();
    c.name = m_name->text().trimmed();
    c.genre = m_genre->text().trimmed();
    c.description = m_description->text().trimmed();
    c.isPublic = m_public->isChecked();
}

void TstreamSET::formatChanged() {
    // A new stream's mount follows its format until the operator names it.
    if (m_loading || m_current < 0) return;
    const QString mount = m_mount->text();
    // Only a mount that still looks generated is renamed: "/live", or one ending in .mp3 or .ogg.
    // The part before the first dot is kept, so "/live2.mp3" becomes "/live2.ogg", "/live" becomes
    // "/live.ogg", and "/radio" stays.
    if (mount == QLatin1String("/live") || mount.endsWith(QLatin1String(".mp3")) ||
        mount.endsWith(QLatin1String(".ogg"))) {
        const QString base = mount.section(u'.', 0, 0);
        m_mount->setText(base +
                         (m_format->currentIndex() == 1 ? QStringLiteral(".ogg") : QStringLiteral(".mp3")));
    }
}

void TstreamSET::addClick() {
    // The shown fields are stored first, because loading the new stream replaces them.
    store();
    if (m_work.streams.size() >= audio::kMaxStreams) return;
    audio::StreamConfig c;
    c.enabled = true;
    if (!m_work.streams.isEmpty()) {
        // Most stations send to the same server: start from the stream shown.
        const audio::StreamConfig& from = m_work.streams[std::max(0, m_current)];
        c.server = from.server;
        c.port = from.port;
        c.user = from.user;
        c.name = from.name;
        c.genre = from.genre;
        c.description = from.description;
    }
    // Mounts are numbered by the new count, so with two streams present the third gets
    // "/live3.mp3".
    c.mount = m_work.streams.isEmpty() ? QStringLiteral("/live.mp3")
                                       : QStringLiteral("/live%1.mp3").arg(m_work.streams.size() + 1);
    m_work.streams.append(c);
    // The new stream has no typed password, and none is copied from the stream it started from.
    m_typed.append(QString());
    fillChooser();
    load(int(m_work.streams.size()) - 1);
}

void TstreamSET::removeClick() {
    if (m_current < 0 || m_current >= m_work.streams.size()) return;
    m_work.streams.removeAt(m_current);
    m_typed.removeAt(m_current);
    // The password list can be shorter than the stream list; when it holds an entry for the
    // removed stream, that entry goes too, so the later passwords stay at their streams' indices.
    if (m_current < m_passwords.size()) m_passwords.removeAt(m_current);
    fillChooser();
    m_current = -1;
    load(m_work.streams.isEmpty() ? -1 : 0);
}

void TstreamSET::confirmClick() {
    // Stores the shown stream first, so its last edits are written.
    store();
    m_work.breakTitles = m_breakTitles->isChecked();
    QStringList passwords;
    bool changed = false;
    for (int i = 0; i < m_work.streams.size(); ++i) {
        const QString typed = m_typed.value(i);
        // A typed password replaces the stored one at the same index; an empty box keeps the
        // stored one.
        passwords << (typed.isEmpty() ? m_passwords.value(i) : typed);
        changed = changed || !typed.isEmpty();
    }
    // A different count, as after adding or removing a stream, also rewrites the passwords.
    changed = changed || passwords.size() != m_passwords.size();
    // When the stored passwords could not be read and any stream has nothing typed, the passwords
    // are not written at all, since that stream's password would come from the list that failed to
    // read.
    if (m_passRefused && m_typed.mid(0, m_work.streams.size()).contains(QString())) changed = false;
    // A failed settings write shows a warning and keeps the dialog open, and the passwords are not
    // written.
    try {
        IniFile ini(m_iniPath);
        audio::writeStreamingSettings(ini, m_work);
    } catch (const IniError& e) {
        m_prompts.warn(this, QString::fromStdString(e.what()));
        return;
    }
    if (changed) {
        QString error;
        // A failed password write also keeps the dialog open; by then the settings file has
        // already been written.
        if (!audio::writeStreamPasswords(m_folder, passwords, &error)) {
            m_prompts.warn(this, error);
            return;
        }
        // The written list becomes the stored one for the rest of this visit.
        m_passwords = passwords;
    }
    DialogFrame::confirmClick();
    // applied gets the working copy only after the frame's confirm, and only when every write has
    // succeeded.
    if (applied) applied(m_work);
}

} // namespace veltra::playout
