#pragma once

/* The update layer's entry points. A check fetches the feed at the setting
 * UpdateFeedUrl and shows its own windows: the offer of a newer item (its
 * version, release notes and a button that opens its link in the browser),
 * the "latest" box or the error box. Nothing is ever downloaded or run by
 * the client itself. GUI thread only. */

class ZIZUpdateDelegate;

/* Makes a new delegate (replacing an earlier one) with the flag that lets
 * undeployed items take part. */
void init_app_updater(bool updateToUndeployed);

/* Starts a check the user asked for; does nothing before the first
 * init_app_updater, or while a check is still under way. The windows come
 * when the feed reply has been handled. */
void trigger_app_update();

/* The current delegate, or null before init_app_updater. Borrowed. */
ZIZUpdateDelegate *app_update_delegate();

/* Ends the layer with the application: its window closes, a check under way
 * is dropped, its network objects and the delegate go. */
void end_app_updater();
