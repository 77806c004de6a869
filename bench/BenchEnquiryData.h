#pragma once
// The data modules the enquiry benchmarks open on a data location:
// properties, contacts and enquiries, attached to one TDataMod as the
// program attaches them.

#include "DtaMod.h"
#include "DtaModProperties.h"
#include "DtaModuleContacts.h"
#include "DtaModuleEnquiries.h"

#include <cstdio>

struct BenchEnquiryModules {
    TDataMod dm;
    TDataModProperties props;
    TDataModuleContacts contacts;
    TDataModuleEnquiries enq;

    // False, with the reason on stderr, when the location cannot be opened.
    bool open(const QString& location)
    {
        dm.DataModuleCreate(location);
        if (!dm.Connected()) {
            std::fprintf(stderr, "cannot open the database: %s\n", qPrintable(dm.LastConnectError));
            return false;
        }
        props.attachDataMod(&dm);
        contacts.attachDataMod(&dm);
        enq.attachDataMod(&dm);
        enq.attachProperties(&props);
        return true;
    }
};
