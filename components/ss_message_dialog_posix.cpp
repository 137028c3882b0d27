// The host has no windows: without a presenter the dialog answers as if the user
// pressed Enter on the focused button.
#include "components/ss_message_dialog.h"

namespace zrkq {

TssMDialogModalResult TssMessageDialog::ShowWindowModal() { return DefaultResult(); }

}  // namespace zrkq
