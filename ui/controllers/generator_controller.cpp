/*
 * Starts and ends the recording of a session into a script. The dialog's accept() opens the script
 * file itself, so by the time Start sees Accepted the generator has been opened and only the menu
 * and the status field are left to update. Whether a recording is on is held by
 * script_generator(), not by the controller; the status field and the first menu states are read
 * from it. A recording ends through Cancel or, at the window's end, through Destroy.
 */
#include "ui/controllers/generator_controller.h"

#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "core/commands.h"
#include "core/messages.h"
#include "core/setup_record.h"
#include "script/generator.h"
#include "script/script_state.h"
#include "script/rexx_requests.h"
#include "ui/dialog_kit.h"
#include "ui/main_window.h"
#include "ui/message_sink.h"

GeneratorDialog::GeneratorDialog(QWidget* parent) : QDialog(parent) {
  QVBoxLayout* layout = StartDialog(*this, 2000, "Script Generator");
  file_ = AddEntryField(*this, *layout, 995, 255, "Script Filename");
  description_ = AddEntryField(*this, *layout, 996, 254, "Script Description");
  description_->setText("Sample Script");
  rexx_ = MakeControl<QRadioButton>(997, "REXX script", this);
  internal_ = MakeControl<QRadioButton>(998, "Internal Script", this);
  auto* kinds = new QButtonGroup(this);
  kinds->addButton(rexx_, 0);
  kinds->addButton(internal_, 1);
  rexx_->setChecked(true);
  layout->addWidget(rexx_);
  layout->addWidget(internal_);
  wait_length_ = AddEntryField(*this, *layout, 999, 3, "Number of characters in wait_fore");
  wait_length_->setText(QString::number(setup.waitfor_length));
  AddOkCancel(*this, *layout);
}

// Closes with Accepted only once the generator has opened its file. Refusing to overwrite leaves
// the dialog open for another name, while a failed open closes it as rejected.
void GeneratorDialog::accept() {
  GeneratorKind kind = internal_->isChecked() ? GeneratorKind::Internal : GeneratorKind::Rexx;
  std::string path = JoinScriptPath(setup.script_directory, file_->text().toStdString());
  // atoi gives 0 for an empty field. The length is kept in setup from here on, whatever becomes of
  // the file below.
  setup.waitfor_length = static_cast<uint16_t>(std::atoi(wait_length_->text().toLatin1().constData()));
  std::string description = description_->text().toStdString();
  struct stat st;
  // stat succeeds when something of that name exists, so a new name goes on without a question.
  if (stat(path.c_str(), &st) == 0) {
    MessageBoxSpec ask{"Overwrite current script?", "Warning file exists!", MbButtons::YesNo, MbIcon::Question, 387};
    if (RunMessageBox(ask, this) != QMessageBox::Yes) return;
  }
  if (!script_generator().Open(path, kind, description, setup.waitfor_length)) {
    RunMessageBox({"Could not open script file. Check script path.", "File open error!", MbButtons::Ok,
                   MbIcon::Error, 387},
                  this);
    // exec() then returns something other than Accepted, and Start leaves the menu as it was.
    reject();
    return;
  }
  QDialog::accept();
}

GeneratorController::GeneratorController(MainWindow& window) : window_(window) {
  window.OnCommand(IDM_START_GENERATOR, [this](int) { Start(); });
  window.OnCommand(IDM_CANCEL_GENERATOR, [this](int) { Cancel(); });
  // The state function gives 1 while recording and 0 otherwise. Start and Cancel are enabled in
  // turn, so one click handler can offer both commands and run the one that applies.
  window.SetStatusField(StatusField::Generator,
                        {[] { return script_generator().active() ? 1 : 0; },
                         [this] { return window_.CommandFirstEnabled({IDM_START_GENERATOR, IDM_CANCEL_GENERATOR}); }});
}

void GeneratorController::InitMenuStates() {
  bool recording = script_generator().active();
  window_.EnableItem(IDM_START_GENERATOR, !recording);
  window_.EnableItem(IDM_CANCEL_GENERATOR, recording);
}

void GeneratorController::Start() {
  GeneratorDialog dialog(&window_);
  if (dialog.exec() != QDialog::Accepted) return;
  // Scripts cannot be started from the menu during a recording; DialCommand also checks this item
  // before it runs an entry's script.
  window_.EnableItem(IDM_START_SCRIPT, false);
  window_.EnableItem(IDM_CANCEL_SCRIPT, false);
  window_.EnableItem(IDM_START_GENERATOR, false);
  window_.EnableItem(IDM_CANCEL_GENERATOR, true);
  window_.InvalidateField(StatusField::Generator);
}

void GeneratorController::Cancel() {
  script_generator().Finish();
  window_.EnableItem(IDM_START_SCRIPT, true);
  window_.EnableItem(IDM_START_GENERATOR, true);
  // Stays off, unlike Start Script: with the recording over there is no running script to cancel.
  window_.EnableItem(IDM_CANCEL_SCRIPT, false);
  window_.EnableItem(IDM_CANCEL_GENERATOR, false);
  window_.InvalidateField(StatusField::Generator);
}

// Finish is called without asking whether a recording is on, so it has to accept both cases.
void GeneratorController::Destroy() { script_generator().Finish(); }
