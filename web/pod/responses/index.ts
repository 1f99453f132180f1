// Visitors' responses in the pod's inbox: the door check, reading, changing and deleting them.
export { enquiryCache, type CachedEnquiry, type EnquiryCache } from "./cache";
export { anonymousFetch, doorCheckSummary, verifyEnquiries, type CheckStep, type DoorCheck } from "./doorCheck";
export { deleteEnquiry, readInbox, updateEnquiry, type EnquiryChange, type InboxRead } from "./inbox";
export { professionalServicesVocab, readText, type EnquiryFields, type EnquiryRecord, type Scalar } from "./records";
