#include "playout/editor/programmodel.h"

namespace veltra::editor {

QString Fhelp(int) {
    return {};
}
QString randomMark() {
    return {};
}
QString sequentialMark() {
    return {};
}

ProgramModel::ProgramModel(Installation installation, EditorHost& host)
    : m_installation(std::move(installation)), m_host(host), m_date(host.today()) {}

void ProgramModel::setUndoSetting(bool on) {
    m_undoSetting = on;
}
QString ProgramModel::dayFilePath() const {
    return m_installation.dayFilePath(m_date, m_kind);
}
QStringList ProgramModel::listaTexts() const {
    return {};
}
double ProgramModel::lengthOf(int) const {
    return 0;
}
int ProgramModel::lineOfRecord(int) const {
    return -1;
}
bool ProgramModel::undoEnabled() const {
    return false;
}
QString ProgramModel::copyHint() const {
    return {};
}
QString ProgramModel::pasteHint() const {
    return {};
}
void ProgramModel::LOADlista() {}
void ProgramModel::listaClick(int) {}
void ProgramModel::EDGEdetect() {}
void ProgramModel::BUTTONScon(bool) {}
void ProgramModel::HHChange(int) {}
void ProgramModel::MMChange(int) {}
void ProgramModel::setZone(int, int) {}
void ProgramModel::randomINClick() {}
void ProgramModel::MusicPROClick(int) {}
void ProgramModel::hmeromhniaChange(const QDate&) {}
void ProgramModel::setDate(const QDate&) {}
void ProgramModel::show(const QDate&, DayKind) {}
void ProgramModel::COPYnameChange(const QString&) {}
QString ProgramModel::confirmDeleteEvery() {
    return {};
}
QString ProgramModel::confirmDeleteEverywhere() {
    return {};
}
QString ProgramModel::confirmClear() {
    return {};
}
QString ProgramModel::confirmCopy() const {
    return {};
}
QString ProgramModel::confirmDeleteCopy(const QString&) {
    return {};
}
EditorResult ProgramModel::addRows(const QList<LibraryRow>&, const Progress&) {
    return {};
}
EditorResult ProgramModel::addRecords(const QList<ScheduleRecord>&) {
    return {};
}
EditorResult ProgramModel::DELtrackClick() {
    return {};
}
EditorResult ProgramModel::DELallClick() {
    return {};
}
EditorResult ProgramModel::APOpantouClick(const Progress&) {
    return {};
}
EditorResult ProgramModel::deleteEverywhere(qint32, const Progress&) {
    return {};
}
qint32 ProgramModel::theAA() const {
    return -1;
}
EditorResult ProgramModel::GOdownClick(int) {
    return {};
}
EditorResult ProgramModel::CHANGEpos(int) {
    return {};
}
EditorResult ProgramModel::LresetClick() {
    return {};
}
EditorResult ProgramModel::SpeedButton9Click() {
    return {};
}
EditorResult ProgramModel::copyBUTClick() {
    return {};
}
EditorResult ProgramModel::pasteBUTClick() {
    return {};
}
EditorResult ProgramModel::COPYto(const QString&) {
    return {};
}
EditorResult ProgramModel::ADDmanyTRACKS(const QString&) {
    return {};
}
QStringList ProgramModel::TEpilogh() const {
    return {};
}
EditorResult ProgramModel::confirmCopyFile(const QString&) {
    return {};
}
EditorResult ProgramModel::deleteCopyFile(const QString&) {
    return {};
}
QString ProgramModel::copyNameProblem(const QString&) const {
    return {};
}
QString ProgramModel::changedElsewhereText() {
    return {};
}

} // namespace veltra::editor
