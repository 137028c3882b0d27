/*
 * Builds the form's portable part. The file control and the command runner take the view's window
 * handle. The dial context starts from the process's values and is pointed at the program folder.
 * Further members resolve the RAS binding and turn caught exceptions into message texts.
 */
#include "app/monitoring_main.h"

#include "platform/text.h"

namespace zrkq {

TFMZRKQMonitoringMain::TFMZRKQMonitoringMain(TMonitoringView& view, std::u16string programFolder, TClock& clock)
    : flcFile(view.Handle()),
      DialContext(TDialContext::OfProcess()),
      RouteTable(MakeSystemRouteTable()),
      cmdCmdpr(view.Handle()),
      FView(view),
      FProgramFolder(std::move(programFolder)),
      FClock(clock) {
  // DialContext is declared before FProgramFolder, so the folder can only be copied in here in the
  // body, once it is set.
  DialContext.ProgramFolder = FProgramFolder;
  // Something not the tool's at the working folder's name stays there; the run says so.
  DialContext.OnWorkingFolderFound = [this](const std::u16string& found) { WriteErrorEntry(found); };
  flcFile.CopyMode = TssCopyMode::cmOverwrite;
  flcFile.CopyFiles = TssCopyFiles::cfAllFiles;
  flcFile.Attribute = TssFileType{TssFileAttr::atReadOnly, TssFileAttr::atHidden, TssFileAttr::atSystem};
}

ras::TRasApi& TFMZRKQMonitoringMain::Ras() const { return DialContext.Ras ? *DialContext.Ras : ras::SystemRasApi(); }

std::u16string TFMZRKQMonitoringMain::ExceptionMessage(const std::exception& e) {
  // The library's own Exception gives its UTF-16 message. The what() text of any other exception
  // is read as UTF-8.
  if (const auto* own = dynamic_cast<const Exception*>(&e)) return own->Message();
  return Utf8ToUtf16(e.what());
}

}  // namespace zrkq
