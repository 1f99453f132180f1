// XML Schema datatypes: the namespace that typed literals and the "xsd:" prefix name.
export const XSD = "http://www.w3.org/2001/XMLSchema#";
