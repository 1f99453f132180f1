// Sign-in and the pod: what the rest of the page may use of them.
export { AccountStatus } from "./AccountStatus";
export { LoginScreen } from "./LoginScreen";
export { authFetch, cancelSignIn, initAuth, signIn, signOut } from "./auth";
export { configureAuthHost, type AuthHost } from "./authHost";
export { authState, subscribeAuthState, useAuthState, type AuthState, type SessionState } from "./authState";
export { ensureContainer } from "./containers";
export { deleteContainerTree, listContainerTree } from "./containerTree";
export { setContainerPublic, setContainerPublicAppend, setResourcePublic, setTreePublic, type TreeMode } from "./solid-acp";
export {
  anonymousFetch,
  deleteEnquiry,
  doorCheckSummary,
  enquiryCache,
  readInbox,
  updateEnquiry,
  verifyEnquiries,
  type DoorCheck,
  type EnquiryChange,
  type EnquiryRecord,
  type Scalar,
} from "./responses";
export { podStorageRoot } from "./storageRoot";
export {
  EXAMPLE_HOST,
  inboxContainer,
  mediaContainer,
  normalizeHostname,
  publishedUrl,
  publishSiteJson,
  setSitePublic,
  siteContainer,
  uploadSiteFiles,
  withdrawSiteJson,
  type PublishedSiteConfig,
  type SiteFile,
} from "./sitePublishing";
