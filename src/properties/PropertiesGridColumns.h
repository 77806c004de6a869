#pragma once
// The columns of the properties grid in design order: field name, caption
// and whether the design shows it.

#include <QList>
#include <QString>

struct PropertiesGridColumn {
    const char* field;
    const char* caption;   // empty: the field name
    bool visible;
    enum Kind { Plain, Check, Lookup } kind = Plain;
};

const QList<PropertiesGridColumn>& PropertiesGridColumns();
