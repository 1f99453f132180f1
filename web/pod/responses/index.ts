// Visitors' responses in the pod's inbox: the door check, reading, changing and deleting them.
export { enquiryCache } from "./cache";
export { anonymousFetch, doorCheckSummary, verifyEnquiries, type DoorCheck } from "./doorCheck";
export { deleteEnquiry, readInbox, updateEnquiry, type EnquiryChange } from "./inbox";
export { type EnquiryRecord, type Scalar } from "./records";
