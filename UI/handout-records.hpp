#pragma once

/* What the document service's replies carry, as the hand-out dialog and the
 * slide presentation keep it. Plain values, copied freely. */

#include <QList>
#include <QMetaType>
#include <QString>

/* The kind of a pending request of the document client, and so which
 * reader its reply goes to. */
enum miv_net_result {
	MIV_NET_UPLOAD = 0,
	MIV_NET_DELETE = 1,
	MIV_NET_STATUS = 2,
	MIV_NET_LIST = 3,
	MIV_NET_IMAGE = 4,
	MIV_NET_PAGE_LIST = 5,
	MIV_NET_APPEND_LIST = 6,
};

/* One element of a list page's "documents". */
struct ppt_list {
	QString document_no;
	QString status;
	QString url;
	QString original_name;
};

/* A conversion-status reply. */
struct ppt_update {
	QString user_id;
	QString status;
	QString url;
	QString original_name;
};

/* One hand-out page: its picture's address and its name. The dialog names
 * a page by the text after the address's last "/"; the presentation puts
 * the page's local file path there. */
struct PPTFileNode {
	QString url;
	QString name;
};

Q_DECLARE_METATYPE(PPTFileNode)
