// The agency logo's temporary copy (declared in PropertyImages.h). Apart from
// the picture code: the web site's build reads it without carrying that code.

#include "PropertyImages.h"

QString AgencyLogoTempFile;
