#ifndef BAYEUXCPP_BAYEUXCPP_H
#define BAYEUXCPP_BAYEUXCPP_H

// Everything a user of the Bayeux client needs.
#include "Advice.h"
#include "Client.h"
#include "Delegate.h"
#include "Error.h"
#include "REString.h"
#include "REVariant.h"
#include "REVariantList.h"
#include "REVariantMap.h"
#include "SSLDataSource.h"

#endif
