// The mirrored local store: what the rest of the page may use of it.
export {
  CATCH_UP_TIMEOUT,
  CHANGED_SINCE_READ,
  Store,
  StoreError,
  type ChangesOptions,
  type ConflictPlan,
  type ReadyResult,
  type StoreConfig,
  type StoreSession,
} from "./store";
export type { Sequence, UpdatesFeed } from "./replication";
export type { Listener, Payload, ReplicationState, StoreEvent, StoreEvents, SyncStage } from "./events";
export { fromDbId, isInternal, resourceUrl, toDbId } from "./ids";
export { CONFLICT, Pod, PodError, type WriteResult } from "./pod";
export { fromRdf, toRdf, type Doc } from "./rdf";
