// The request function every pod and sync-server call goes through (authFetch
// when signed in, plain fetch for anonymous checks).
export type RequestFn = (url: string, init?: RequestInit) => Promise<Response>;
