/* Adding, removing and configuring transitions of the list. The buttons
 * sit in the hidden transitions dock; the editing comes with the full
 * transition functions. GUI thread. */

#include "window-basic-main.hpp"

void ZIZBasic::on_transitionAdd_clicked() {}
void ZIZBasic::on_transitionRemove_clicked() {}
void ZIZBasic::on_transitionProps_clicked() {}
