/* The live room's calls into functions that come later: the hand-out
 * pages. Until they come, these stand-ins do the least the live room needs
 * and name their calls through NoteStandInCall, so a test can see the
 * room's order of calls. GUI thread. */

#include "window-basic-main.hpp"

#include "ui_ZIZBasic.h"

#include <QNetworkReply>

/* Weak: a test build replaces it to note the calls; the client keeps no
 * record of them. */
__attribute__((weak)) void ZIZBasic::NoteStandInCall(const QString &) {}

/* ---- hand-out pages --------------------------------------------------------------- */

void ZIZBasic::onSelectPPT()
{
	NoteStandInCall("onSelectPPT");
}

void ZIZBasic::onPrevPageButtonClicked()
{
	NoteStandInCall("onPrevPageButtonClicked");
}

void ZIZBasic::onNextPageButtonClicked()
{
	NoteStandInCall("onNextPageButtonClicked");
}

void ZIZBasic::onPPTImageReply(QNetworkReply *reply)
{
	reply->deleteLater();
}
