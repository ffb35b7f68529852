#ifndef BAYEUXCPP_SSLDATASOURCE_H
#define BAYEUXCPP_SSLDATASOURCE_H

#include "REString.h"

namespace BayeuxCpp {

// TLS files for the transport; an empty text means none. Asked on the
// thread that calls Client::connect. Server verification stays on: these
// only add files.
class SSLDataSource {
public:
	virtual REString clientLocalCertificateFilePath() const = 0;
	virtual REString clientPrivateKeyFilePath() const = 0;
	virtual REString clientPrivateKeyPassPhrase() const = 0;
	virtual REString clientCACertificateFilePath() const = 0;
	virtual ~SSLDataSource() {}
};

} // namespace BayeuxCpp

#endif
