/*
 * Keeps tasks in a doubly linked list between a head and a tail sentinel, in ascending order of
 * priority. Run executes the list from the head and then reaps the tasks that carry a remove
 * request. RemoveTask only unlinks a task and queues it if it is owned; the delete comes later,
 * from EndFrame or a direct DeletePending, so a task removed while it runs still has a valid next
 * pointer for Run to follow.
 */
#include "engine/task_list.h"

CTask::CTask() {
  for (StateFunc& f : m_State) f = &CTask::DoNothing;
}

int CTask::CallState(int slot) {
  if (slot < 0 || slot >= kStateCount) return 0;
  return (this->*m_State[slot])();
}

int CTask::Execute(int pass) {
  if (m_RemoveRequest) return m_RemoveRequest;
  if (m_Hold) return m_Hold;
  return CallState(pass);
}

void CTask::InsertAfter(CTask* t) {
  t->m_Next = m_Next;
  if (m_Next && m_Next->m_Prev) m_Next->m_Prev = t;
  m_Next = t;
  t->m_Prev = this;
}

CTaskList::CTaskList() {
  m_Head.SetName("HeadTask");
  m_Tail.SetName("TailTask");
  m_Head.m_Priority = kHeadPriority;
  m_Tail.m_Priority = kTailPriority;
  m_Head.InsertAfter(&m_Tail);
}

CTaskList::~CTaskList() { DeletePending(); }

int CTaskList::Contains(const CTask* task) const {
  for (const CTask* t = &m_Head; t; t = t->m_Next)
    if (t == task) return 1;
  return 0;
}

int CTaskList::AddTask(CTask* task, std::uint32_t priority) {
  if (!task || priority == kTailPriority || priority == kHeadPriority) return 1;
  if (Contains(task)) return 2;
  // The last task with a smaller priority is kept, so a newcomer goes ahead of its equals: adding
  // 5 to 3, 5, 9 links it right after the 3.
  CTask* after = &m_Head;
  for (CTask* t = &m_Head; t && t != &m_Tail; t = t->m_Next)
    if (t->m_Priority < priority) after = t;
  task->m_Priority = priority;
  after->InsertAfter(task);
  return 0;
}

void CTaskList::Run(int pass) {
  m_QueuedInPass = 0;
  for (CTask* t = &m_Head; t;) {
    t->Execute(pass);
    t = t->m_Next;
  }
  ReapKilled();
}

int CTaskList::RemoveTask(CTask* task) {
  if (!task->m_Next) return 2;
  if (!task->m_Prev) return 1;
  task->m_Prev->m_Next = task->m_Next;
  task->m_Next->m_Prev = task->m_Prev;
  if (task->m_Owned) {
    task->m_Owned = 0;
    m_DeleteQueue.push_back(task);
    m_QueuedInPass = 1;
    return 3;
  }
  return 0;
}

void CTaskList::ReapKilled() {
  for (CTask* t = &m_Head; t;) {
    CTask* next = t->m_Next;
    if (!IsSentinel(t) && t->m_RemoveRequest) {
      t->m_RemoveRequest = 0;
      t->m_Hold = 0;
      RemoveTask(t);
    }
    t = next;
  }
}

void CTaskList::EndFrame() {
  --m_FrameDepth;
  // An owned task queued since the latest Run began puts off the whole queue to a later frame end.
  if (!m_QueuedInPass) DeletePending();
}

void CTaskList::DeletePending() {
  std::vector<CTask*> queue;
  // Swapped out first, so a destructor that queues another task does not change the vector being
  // walked.
  queue.swap(m_DeleteQueue);
  for (CTask* t : queue) delete t;
}

void CTaskList::RemoveAll() {
  for (CTask* t = &m_Head; t;) {
    CTask* next = t->m_Next;
    t->m_RemoveRequest = 0;
    if (t->m_Next && t->m_Prev) RemoveTask(t);
    t = next;
  }
  DeletePending();
}
